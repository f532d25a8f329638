// Where runs of the real executable keep their state when the installation
// can be written by others.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "front/state_place.h"
#include "platform/trust.h"
#include "support/account_access.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using support::Describe;
using support::Installation;
using support::RunResult;

// An installation directory that everyone may write keeps no state of the
// run: the removal, let go on at that risk (-u), commits, and nothing of it
// is left there or in TMP.
TEST(StatePlaceRun, AnInstallationOthersCanWriteHoldsNoStateOfTheRun) {
  Installation inst;
  support::LaySample(&inst);
  ASSERT_TRUE(support::LetEveryoneWrite(inst.installDir()));
  RunResult run = inst.Run({"-u", "-r", "FIX_7"});
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_NE(run.out.find("Not used for this run's state, since others could change it: `" +
                         inst.installDir() + "'"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(support::FileExists(inst.manifestPath() + ".lock"));
  for (const auto& entry : fs::directory_iterator(inst.installDir())) {
    EXPECT_EQ(entry.path().filename().string().find(".journal."), std::string::npos)
        << entry.path();
  }
  EXPECT_TRUE(inst.TmpEntries().empty());
  // On Windows the state lies in the prefix's ProgramData, not the fixture.
  if (support::OnWindows()) {
    fs::remove_all(os::StateDirectory() + support::Separator() + StateKeyOf(inst.manifestPath()));
  }
}

// With no safe place at all for its lock, a removal does not start, and
// says why, even at the administrator's word on the installation (-u).
TEST(StatePlaceRun, WithoutASafePlaceForTheLockNothingIsRemoved) {
  if (support::OnWindows()) GTEST_SKIP() << "the state directory lies in ProgramData";
  Installation inst;
  support::LaySample(&inst);
  fs::create_directories(inst.systemDir());
  ASSERT_TRUE(support::LetEveryoneWrite(inst.installDir()));
  ASSERT_TRUE(support::GiveToOtherAccount(inst.systemDir()));
  support::TreeSnapshot before = inst.Snapshot();
  RunResult run = inst.Run({"-u", "-r", "FIX_7"});
  EXPECT_EQ(run.exitCode, 6) << Describe(run);
  EXPECT_NE(run.out.find("No safe place for the lock of `"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("is owned by uid 65534"), std::string::npos) << run.out;
  EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
  // A listing changes nothing: it goes on without the lock.
  EXPECT_EQ(inst.Run({}).exitCode, 0);
}

}  // namespace
