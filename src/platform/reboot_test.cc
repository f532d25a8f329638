/*
 * Checks that deletes and renames scheduled for the next restart are recorded, can be cancelled
 * and are carried out in order. The fixture gives a test its own temporary directory and points
 * QUORVEL_SYSTEM_DIR into it before anything is scheduled. A test then prepares files, schedules
 * operations, calls Restart, and compares the remaining files or the text collected in output_
 * with what it expects.
 */
#include "platform/reboot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "support/file_io.h"
#include "support/restart_guard.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace {

using support::WriteFile;

// The scheduled operations are carried out as the next restart would: on
// Linux by the boot-time program over the store in QUORVEL_SYSTEM_DIR, under
// Wine by "wineboot -r", which restarts nothing that runs.
class RebootTest : public ::testing::Test {
 protected:
  RebootTest() : tmp_("reboot"), system_(tmp_.Path("system")) {
    os::MakeDirectory(system_.c_str());
    environment_ = "QUORVEL_SYSTEM_DIR=" + system_;
    // On Linux putenv keeps a pointer to this text instead of copying it, so the string is a
    // member that lives through the test body.
    putenv(environment_.data());
  }

  void Restart() { support::SimulateRestart(system_, &output_); }

  // Restarts and scheduled state are shared by every test under Wine.
  support::RestartGuard restart_;
  // tmp_ has to stay above system_: members are built in declaration order, and the constructor
  // derives system_ from tmp_.
  support::TempDir tmp_;
  std::string system_, environment_, output_;
};

TEST_F(RebootTest, OperationsRunInOrderWithoutReplacingOrRemovingFullDirectories) {
  std::string t = tmp_.Path("t");
  auto at = [&](const char* name) { return support::JoinPath(t, name); };
  ASSERT_TRUE(WriteFile(at("deleted"), "1"));
  ASSERT_TRUE(WriteFile(at("moved"), "2"));
  ASSERT_TRUE(WriteFile(at("blocked"), "3"));
  ASSERT_TRUE(WriteFile(at("occupied"), "4"));
  ASSERT_TRUE(WriteFile(at("full/f"), "5"));
  ASSERT_TRUE(WriteFile(at("first"), "6"));
  ASSERT_EQ(os::MakeDirectory(at("empty").c_str()), 0u);
  EXPECT_EQ(os::ScheduleDeleteAtReboot(at("deleted").c_str()), 0u);
  EXPECT_EQ(os::ScheduleRenameAtReboot(at("moved").c_str(), at("target").c_str()), 0u);
  // Scheduling succeeds even though the target exists. The refusal comes at the restart, which
  // leaves both files with their contents "3" and "4".
  EXPECT_EQ(os::ScheduleRenameAtReboot(at("blocked").c_str(), at("occupied").c_str()), 0u);
  EXPECT_EQ(os::ScheduleDeleteAtReboot(at("full").c_str()), 0u);
  EXPECT_EQ(os::ScheduleDeleteAtReboot(at("empty").c_str()), 0u);
  // Carried out in the wrong order, "second" would survive.
  EXPECT_EQ(os::ScheduleRenameAtReboot(at("first").c_str(), at("second").c_str()), 0u);
  EXPECT_EQ(os::ScheduleDeleteAtReboot(at("second").c_str()), 0u);
  // Under Wine a test running beside this one may restart at any moment.
  if (os::PathSeparator() == '/') {
    ASSERT_TRUE(support::FileExists(at("deleted")));
  }
  Restart();
  // deleted, moved, empty, first and second are not listed, so the comparison also demands that
  // they are gone.
  auto expected = support::TreeSnapshot::Expect({{"target", "2"},
                                                 {"blocked", "3"},
                                                 {"occupied", "4"},
                                                 {"full/", ""},
                                                 {"full/f", "5"}});
  EXPECT_TRUE(support::SameTree(expected, support::TreeSnapshot::Of(t)));
}

TEST_F(RebootTest, CancelTakesBackExactlyThePairItNames) {
  std::string t = tmp_.Path("t");
  auto at = [&](const char* name) { return support::JoinPath(t, name); };
  // Each file holds its own name as content, so a file moved onto another's path would show in the
  // tree comparison.
  for (const char* name : {"kept", "staying", "gone"}) ASSERT_TRUE(WriteFile(at(name), name));
  ASSERT_EQ(os::ScheduleDeleteAtReboot(at("kept").c_str()), 0u);
  ASSERT_EQ(os::ScheduleRenameAtReboot(at("staying").c_str(), at("moved").c_str()), 0u);
  // Scheduled by someone else: it must survive the cancels.
  ASSERT_EQ(os::ScheduleDeleteAtReboot(at("gone").c_str()), 0u);
  // The source matches but the target does not, so the rename to moved must stay scheduled; the
  // cancel that names the right target still has to find it.
  EXPECT_EQ(os::CancelScheduledOperation(at("staying").c_str(), at("elsewhere").c_str()),
            os::ERROR_NOT_SCHEDULED);
  EXPECT_EQ(os::CancelScheduledOperation(at("staying").c_str(), ""), os::ERROR_NOT_SCHEDULED);
  EXPECT_EQ(os::CancelScheduledOperation(at("kept").c_str(), nullptr), 0u);
  EXPECT_EQ(os::CancelScheduledOperation(at("staying").c_str(), at("moved").c_str()), 0u);
  // The delete of kept was already taken back above, so a second cancel finds nothing.
  EXPECT_EQ(os::CancelScheduledOperation(at("kept").c_str(), ""), os::ERROR_NOT_SCHEDULED);
  Restart();
  // gone is absent because its delete was never cancelled, while the two cancelled operations
  // leave their files where they were.
  auto expected = support::TreeSnapshot::Expect({{"kept", "kept"}, {"staying", "staying"}});
  EXPECT_TRUE(support::SameTree(expected, support::TreeSnapshot::Of(t)));
}

TEST_F(RebootTest, DamagedOrCutRecordsAreNeverCarriedOut) {
  if (os::PathSeparator() != '/') GTEST_SKIP() << "Windows keeps no store of its own";
  std::string keepA = tmp_.Path("keepa"), keepB = tmp_.Path("keepb"), gone = tmp_.Path("gone");
  for (const std::string& path : {keepA, keepB, gone}) ASSERT_TRUE(WriteFile(path, ""));
  ASSERT_EQ(os::ScheduleDeleteAtReboot(keepA.c_str()), 0u);
  ASSERT_EQ(os::ScheduleDeleteAtReboot(gone.c_str()), 0u);
  // One flipped byte would make the first record name another existing
  // file; a torn copy of a record's start follows the last one.
  std::string storePath = support::JoinPath(system_, "pending-operations");
  std::string store = support::ReadFile(storePath);
  size_t name = store.find(keepA);
  ASSERT_NE(name, std::string::npos);
  // The two paths differ in their last letter alone, so keepa turns into keepb here. If the record
  // were still believed, the restart would delete keepB.
  store[name + keepA.size() - 1] = 'b';
  ASSERT_TRUE(WriteFile(storePath, store + store.substr(0, 12)));
  Restart();
  // The whole output is compared, so neither the altered record nor the 12-byte fragment may be
  // reported, while the intact record between them is still carried out.
  EXPECT_EQ(output_, "Delete: " + gone + "\n");
  EXPECT_TRUE(support::FileExists(keepA));
  EXPECT_TRUE(support::FileExists(keepB));
}

TEST_F(RebootTest, StoreIsEmptyAfterARestart) {
  if (os::PathSeparator() != '/') GTEST_SKIP() << "Windows keeps no store of its own";
  std::string file = tmp_.Path("file");
  ASSERT_TRUE(WriteFile(file, ""));
  ASSERT_EQ(os::ScheduleDeleteAtReboot(file.c_str()), 0u);
  Restart();
  // A record left over from the first restart would delete this new file at the second one.
  ASSERT_TRUE(WriteFile(file, "again"));
  Restart();
  EXPECT_TRUE(support::FileExists(file));
}

TEST_F(RebootTest, BootProgramReportsEveryOperation) {
  if (os::PathSeparator() != '/') GTEST_SKIP() << "Windows carries out the operations itself";
  std::string gone = tmp_.Path("gone"), missing = tmp_.Path("missing");
  ASSERT_TRUE(WriteFile(gone, ""));
  ASSERT_EQ(os::ScheduleDeleteAtReboot(gone.c_str()), 0u);
  // missing never exists, yet scheduling its rename returns 0. The failure, error 2 for a file not
  // found, appears only in the report of the restart.
  ASSERT_EQ(os::ScheduleRenameAtReboot(missing.c_str(), gone.c_str()), 0u);
  Restart();
  EXPECT_EQ(output_, "Delete: " + gone + "\nRename failed due to win32 error 2: " + missing +
                         " to " + gone + "\n");
}

TEST_F(RebootTest, RelativePathsAreScheduledByTheirAbsoluteForm) {
  std::string home = os::CurrentDirectory();
  ASSERT_TRUE(WriteFile(tmp_.Path("relative"), ""));
  ASSERT_EQ(os::ChangeDirectory(tmp_.path().c_str()), 0u);
  EXPECT_EQ(os::ScheduleDeleteAtReboot("relative"), 0u);
  // After this the bare name no longer leads to the file, so the delete can work only if the full
  // path was stored at scheduling time.
  ASSERT_EQ(os::ChangeDirectory(home.c_str()), 0u);
  Restart();
  EXPECT_FALSE(support::FileExists(tmp_.Path("relative")));
}

}  // namespace
