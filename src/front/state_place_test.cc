/*
 * Checks where ChooseStatePlace puts the lock, journal homes and temporary directory, using real
 * directories with real permissions. Each test starts from a manifest directory, a TMP and a state
 * directory open to their owner alone, loosens some of them and compares the chosen paths.
 * Permissions must change before Choose is called, since trust is judged during that call.
 */
#include "front/state_place.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/trust.h"
#include "support/account_access.h"
#include "support/file_io.h"
#include "support/owner_access.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// An installation directory with a manifest, a TMP, and on Linux a state
// directory of the fixture's own (the system directory that the
// environment names); on Windows the state lies in %ProgramData%, where
// what the test made is removed again.
class StatePlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set outright so that each test starts from directories that pass the trust check, whatever
    // the process's umask.
    for (const char* dir : {"app", "tmp", "state"}) {
      fs::create_directories(tmp_.Path(dir));
      fs::permissions(tmp_.Path(dir), fs::perms::owner_all);
    }
    ASSERT_TRUE(support::WriteFile(manifest_, "Product\n"));
    // On Linux putenv keeps the pointer it is given, so the text lives in a member and not in a
    // local that would end with SetUp.
    setting_ = "QUORVEL_SYSTEM_DIR=" + tmp_.Path("state");
    putenv(setting_.data());
  }
  void TearDown() override {
    if (support::OnWindows()) fs::remove_all(KeyDir());
  }

  // Passes TMP as an argument and bypasses RunStatePlace, whose choice is made once per process
  // and would carry over from one test to the next.
  StatePlace Choose(const std::string& tmp) {
    StatePlace place;
    ChooseStatePlace(manifest_.c_str(), tmp.c_str(), &place);
    return place;
  }
  // Hashes manifest_ as it stands, which matches the code's own key because the path is already in
  // absolute form.
  std::string KeyDir() {
    return os::StateDirectory() + support::Separator() + StateKeyOf(manifest_);
  }

  // Declared first because manifest_ is initialised from it.
  support::TempDir tmp_{"state-place"};
  std::string manifest_ = tmp_.Path("app/.manifest.hive");
  std::string setting_;
};

TEST_F(StatePlaceTest, TrustedDirectoriesKeepTheStateBesideTheManifestAndInTmp) {
  StatePlace place = Choose(tmp_.Path("tmp"));
  EXPECT_EQ(place.lockPath, manifest_ + ".lock");
  EXPECT_EQ(place.homeParent, tmp_.Path("app"));
  EXPECT_EQ(place.homePrefix, ".manifest.hive.journal.");
  EXPECT_EQ(place.tempParent, tmp_.Path("tmp"));
  EXPECT_EQ(place.problem, "");
}

TEST_F(StatePlaceTest, AManifestDirectoryOthersCanWriteSendsTheLockToTheStateDirectory) {
  ASSERT_TRUE(support::LetEveryoneWrite(tmp_.Path("app")));
  StatePlace place = Choose(tmp_.Path("tmp"));
  std::string key = KeyDir();
  EXPECT_EQ(place.lockPath, key + support::Separator() + "lock");
  EXPECT_EQ(place.homeParent, key);
  EXPECT_EQ(place.homePrefix, "journal.");
  EXPECT_EQ(place.tempParent, tmp_.Path("tmp"));
  EXPECT_NE(place.problem.find("`" + tmp_.Path("app") + "'"), std::string::npos) << place.problem;
  // The fallback must itself pass the check that the manifest's directory failed.
  std::string why, problem;
  EXPECT_TRUE(support::OpenToOwnerOnly(key, &why)) << why;
  EXPECT_EQ(os::CheckDirectoryTrust(key.c_str(), os::TrustUse::OwnFiles, &problem), 0u) << problem;
}

TEST_F(StatePlaceTest, ATmpOthersCanWriteIsPassedOverForTheStateDirectory) {
  ASSERT_TRUE(support::LetEveryoneWrite(tmp_.Path("tmp")));
  StatePlace place = Choose(tmp_.Path("tmp"));
  EXPECT_EQ(place.lockPath, manifest_ + ".lock");
  EXPECT_EQ(place.tempParent, KeyDir());
}

// TMP is asked for OwnDirectories, a different use from the OwnFiles asked of the manifest's
// directory.
TEST_F(StatePlaceTest, ASharedTmpThatKeepsEachEntryToItsOwnerIsUsed) {
  if (support::OnWindows()) GTEST_SKIP() << "the sticky bit is a Linux permission";
  fs::permissions(tmp_.Path("tmp"), fs::perms::all | fs::perms::sticky_bit);
  EXPECT_EQ(Choose(tmp_.Path("tmp")).tempParent, tmp_.Path("tmp"));
}

TEST_F(StatePlaceTest, WithoutASafeStateDirectoryNothingIsPlacedWhereOthersCanWrite) {
  if (support::OnWindows()) GTEST_SKIP() << "the state directory in ProgramData is not the test's";
  ASSERT_TRUE(support::LetEveryoneWrite(tmp_.Path("app")));
  ASSERT_TRUE(support::LetEveryoneWrite(tmp_.Path("tmp")));
  ASSERT_TRUE(support::GiveToOtherAccount(tmp_.Path("state")));
  StatePlace place = Choose(tmp_.Path("tmp"));
  EXPECT_EQ(place.lockPath, "");
  EXPECT_EQ(place.homeParent, "");
  EXPECT_EQ(place.tempParent, "");
  EXPECT_NE(place.problem.find("uid 65534"), std::string::npos) << place.problem;
  // Both the lock and the temporary directory fall back to the state directory here, yet its
  // refusal is recorded once because the lookup is remembered.
  EXPECT_EQ(support::Count(place.problem, "uid 65534"), 1) << place.problem;
}

}  // namespace
