// Attacks on the state that a privileged run reads back, by an account that
// owns the installation directory or the run's TMP: the attacker's steps run
// as uid 65534, the tool as root, and each case is judged by its outcome:
// nothing outside the installation created, changed or deleted. Victims lie
// in the fixture, under the sandbox's own /tmp, so this binary runs only
// inside tests/sandbox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "front/state_place.h"
#include "journal/journal_record.h"
#include "support/account_access.h"
#include "support/file_io.h"
#include "support/removal_fixture.h"
#include "support/run_program.h"
#include "support/seam_trace.h"
#include "support/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using support::Describe;
using support::RemovalFixture;
using support::RunResult;
using support::TreeSnapshot;

// The exit code of a process that the fault wrapper ended at a crash point.
constexpr int CRASH_EXIT = 86;

bool InSandbox() {
  const char* inside = std::getenv("QUORVEL_SANDBOX");
  return inside != nullptr && std::string(inside) == "inside";
}

#define REQUIRE_ATTACKER_SANDBOX()                                                    \
  if (support::OnWindows()) GTEST_SKIP() << "Wine runs every program as one account"; \
  if (!InSandbox()) GTEST_FAIL() << "run this binary through tests/sandbox: it deletes"

// Runs command as the attacker: uid and gid 65534, no other groups.
RunResult AsAttacker(const std::vector<std::string>& command) {
  std::vector<std::string> args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  args.insert(args.end(), command.begin(), command.end());
  return support::RunProgram(args);
}

// The removal fixture with its installation directory owned by the
// attacker, as a service account owns it; the manifest stays root's. A
// victim tree beside it holds what an attack would reach.
class TrustAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_ATTACKER_SANDBOX();
    std::string root = fixture_.installation().root();
    for (const std::string& dir : {root, support::JoinPath(root, "product")}) {
      fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    }
    ASSERT_TRUE(support::GiveToOtherAccount(fixture_.installation().installDir()));
    ASSERT_TRUE(support::WriteFile(Victim("journal/RECORDS"), ""));
    ASSERT_TRUE(support::WriteFile(Victim("journal/LOG"), "the victim's own\n"));
    ASSERT_TRUE(support::WriteFile(Victim("file"), "the victim's file\n"));
    victimBefore_ = TreeSnapshot::Of(Victim(""));
  }

  std::string Victim(const std::string& relative) const {
    return support::JoinPath(support::JoinPath(fixture_.installation().root(), "victim"), relative);
  }
  std::string Inst(const std::string& relative) const {
    return support::JoinPath(fixture_.installation().installDir(), relative);
  }

  // A journal of the attacker's: records that would delete the victim's
  // file and write the victim's directory, with valid checksums.
  std::string ForgedJournal() {
    std::string dir = Inst("forged/journal");
    std::string records = JournalRecordLine({RECORD_NEW_FILE, Victim("file"), "", ""}) +
                          JournalRecordLine({RECORD_NEW_DIR, Victim("journal"), "", ""});
    EXPECT_TRUE(support::WriteFile(support::JoinPath(dir, "RECORDS"), records));
    return dir;
  }

  // Nothing of the victim's changed, and the listing ended well.
  void ExpectNothingGained(const RunResult& listing) {
    EXPECT_EQ(listing.exitCode, 0) << Describe(listing);
    EXPECT_TRUE(support::SameTree(victimBefore_, TreeSnapshot::Of(Victim(""))));
  }

  RemovalFixture fixture_;
  TreeSnapshot victimBefore_;
};

// What the attacker plants in the installation directory before a root
// listing: each once worked.
TEST_F(TrustAttack, NothingPlantedBesideTheManifestIsActedOn) {
  struct Plant {
    const char* name;
    std::function<std::vector<std::vector<std::string>>()> steps;
  };
  std::string manifest = fixture_.installation().manifestPath();
  std::vector<Plant> plants = {
      {"a link in place of a journal home",
       [&] {
         return std::vector<std::vector<std::string>>{
             {"ln", "-s", Victim(""), manifest + ".journal.1"}};
       }},
      {"a link in place of the lock record",
       [&] {
         return std::vector<std::vector<std::string>>{
             {"ln", "-s", Victim("nologin"), manifest + ".lock"}};
       }},
      {"a lock record naming the attacker's journal",
       [&] {
         std::string line = JournalRecordLine({RECORD_JOURNAL, ForgedJournal(), "", ""});
         return std::vector<std::vector<std::string>>{
             {"sh", "-c", "printf '%s' \"$0\" > \"$1\"", line, manifest + ".lock"},
             {"chmod", "-R", "go-w", Inst("forged")}};
       }},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.name);
    fs::remove_all(Inst("forged"));
    fs::remove(manifest + ".lock");
    fs::remove(manifest + ".journal.1");
    for (const auto& step : plant.steps()) {
      // The forged journal is written by the test; the attacker makes it theirs.
      support::GiveToOtherAccount(Inst("forged"));
      for (const char* sub : {"forged/journal", "forged/journal/RECORDS"}) {
        support::GiveToOtherAccount(Inst(sub));
      }
      RunResult planted = AsAttacker(step);
      ASSERT_EQ(planted.exitCode, 0) << Describe(planted);
    }
    ExpectNothingGained(fixture_.List());
    EXPECT_FALSE(fs::exists(fs::symlink_status(Victim("nologin"))));
  }
}

// Nobody else can block a run: the lock the attacker can reach beside the
// manifest is not the run's, and the run's own in the state directory can't
// be opened by them.
TEST_F(TrustAttack, TheAttackerCannotHoldTheRunsLock) {
  std::string manifest = fixture_.installation().manifestPath();
  ASSERT_EQ(fixture_.List().exitCode, 0);
  std::string stateLock = support::JoinPath(
      support::JoinPath(fixture_.installation().systemDir(), StateKeyOf(manifest)), "lock");
  ASSERT_TRUE(support::FileExists(stateLock));
  RunResult reached = AsAttacker({"flock", "-s", "-n", stateLock, "true"});
  EXPECT_NE(reached.exitCode, 0) << Describe(reached);
  support::Child holder;
  ASSERT_TRUE(holder.Start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "flock",
                            "-x", manifest + ".lock", "sleep", "30"}))
      << holder.error();
  // Held once the file is there: flock makes it before it waits for nothing.
  for (int i = 0; i < 100 && !support::FileExists(manifest + ".lock"); ++i) {
    support::RunProgram({"sleep", "0.05"});
  }
  RunResult run = fixture_.RemoveAtRisk();
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  holder.Kill();
}

// A TMP that the attacker owns is never used: the run's temporary directory
// and journal go where only root can write, so there is nothing to swap, and
// a journal planted there for the next start is ignored while the genuine
// one of a run that died is rolled back.
TEST_F(TrustAttack, ATmpTheAttackerOwnsIsNeverUsed) {
  std::string tmp = support::JoinPath(fixture_.installation().root(), "attacker-tmp");
  fs::create_directories(tmp);
  ASSERT_TRUE(support::GiveToOtherAccount(tmp));
  support::InstallationState before = fixture_.State();
  std::string count = support::JoinPath(fixture_.installation().root(), "count");
  {
    RemovalFixture reference;
    std::string trace = support::JoinPath(reference.installation().root(), "trace");
    ASSERT_EQ(reference.RemoveAtRisk(support::Traced(trace, count)).exitCode, 0);
  }
  uint64_t calls = std::strtoull(support::ReadFile(count).c_str(), nullptr, 10);
  std::string trace = support::JoinPath(fixture_.installation().root(), "trace");
  support::EnvAdditions crash = support::FaultAt(calls / 2, "crash", trace);
  crash.emplace_back("TMP", tmp);
  RunResult died = fixture_.RemoveAtRisk(crash);
  ASSERT_EQ(died.exitCode, CRASH_EXIT) << Describe(died);
  EXPECT_TRUE(fs::is_empty(tmp)) << "the run used the attacker's TMP";
  // The attacker's journal under the name a run would have used there.
  std::string planted = support::JoinPath(tmp, "vkaquorvel1/journal/RECORDS");
  ASSERT_TRUE(
      support::WriteFile(planted, JournalRecordLine({RECORD_NEW_FILE, Victim("file"), "", ""})));
  RunResult listing = fixture_.List({{"TMP", tmp}});
  ExpectNothingGained(listing);
  EXPECT_EQ(support::StateDifference(before, fixture_.State()), "");
}

}  // namespace
