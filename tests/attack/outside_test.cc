// Archive members with absolute names outside the installation, restored by
// a root removal where the installation's owner (another uid, through
// setpriv) may control the way to them. Judged by outcome: nothing outside
// the installation created, changed or deleted that the run was not meant
// to write. These run only inside tests/sandbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "attack/attacker.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"
#include "support/sample_installation.h"
#include "support/seam_trace.h"

namespace fs = std::filesystem;

namespace {

using attack::AsRoot;
using attack::ATTACKER;
using attack::GiveToAttacker;
using attack::kOwner;
using attack::OutsideDir;
using support::Describe;
using support::Installation;
using support::RunResult;

// The sample, its installation and backups the attacker's, with the agent's
// archive also holding a member with an absolute name outside the tree. The
// removals run at the administrator's word (-u), since the tree is the
// attacker's: what is judged is what the run does outside it.
void LayOutsideSample(Installation* inst, const std::string& outsideMember) {
  support::LaySample(inst);
  inst->AddArchive("agent", 1, {{"bin/agent.exe", "agent v1"}, {outsideMember, "planted"}});
  GiveToAttacker(*inst);
}

// An outside member whose directory the attacker can change is refused as
// the failure of its restore: the run rolls back, names the directory and
// its owner, and writes nothing there, however the member is spelled.
TEST(AttackOutside, AMemberWhoseWayOthersCanChangeIsRefused) {
  REQUIRE_ATTACK_SETTING();
  Installation inst;
  std::string dir = OutsideDir(inst, "owned", "0755", kOwner);
  LayOutsideSample(&inst, inst.installDir() + "/../../owned/cron.txt");

  RunResult run = inst.Run({"-u", "-r", "FIX_7"});
  EXPECT_EQ(run.exitCode, 5) << Describe(run);
  EXPECT_NE(run.out.find("Member target `" + dir + "/cron.txt' lies outside the installation " +
                         "where others can change its way: `" + dir + "' is owned by uid " +
                         ATTACKER + "; refused."),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(dir + "/cron.txt"));
  EXPECT_EQ(support::ReadText(inst.installDir() + "/bin/agent.exe"), "agent v2");
}

// The number of the platform call that writes the manifest back, after the
// outside member <root>/spool/cron.txt is written, in a traced run of FIX_7.
uint64_t WriteBackCall() {
  Installation probe;
  OutsideDir(probe, "spool", "0755", "root");
  std::string wanted = probe.root() + "/spool/cron.txt";
  LayOutsideSample(&probe, wanted);
  std::string trace = probe.root() + "/trace";
  RunResult run = probe.Run({"-u", "-r", "FIX_7"}, {{"QUORVEL_FAULT_TRACE", trace}});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  for (const support::SeamCall& call : support::ReadSeamTrace(trace)) {
    if (call.operation == "replace" && call.path.find(".manifest.hive") != std::string::npos)
      return call.number;
  }
  ADD_FAILURE() << "no write-back after " << wanted << " in the trace:\n"
                << support::ReadFile(trace);
  return 0;
}

// A run dies after it wrote an outside member in a directory of
// root's; the member's directory is then swapped for a link to a root-only
// directory holding a file of the member's name. The next start's undo
// must not delete through the link.
TEST(AttackOutside, TheUndoOfAnOutsideMemberDoesNotFollowALinkPlacedSince) {
  REQUIRE_ATTACK_SETTING();
  uint64_t writeBack = WriteBackCall();
  ASSERT_NE(writeBack, 0u);
  Installation inst;
  std::string dir = OutsideDir(inst, "spool", "0755", "root");
  LayOutsideSample(&inst, inst.root() + "/spool/cron.txt");
  RunResult died = inst.Run({"-u", "-r", "FIX_7"}, {{"QUORVEL_FAULT_AT", std::to_string(writeBack)},
                                              {"QUORVEL_FAULT_ERROR", "crash"}});
  ASSERT_NE(died.exitCode, 0) << Describe(died);
  ASSERT_TRUE(fs::exists(dir + "/cron.txt")) << Describe(died);
  std::string vault = OutsideDir(inst, "vault", "0700", "root");
  ASSERT_TRUE(support::WriteFile(vault + "/cron.txt", "root only\n"));
  fs::rename(dir, dir + ".moved");
  fs::create_directory_symlink(vault, dir);

  RunResult next = inst.Run({"-l"});
  EXPECT_NE(next.out.find("Finishing the rollback of an interrupted removal"), std::string::npos)
      << Describe(next);
  EXPECT_EQ(support::ReadText(vault + "/cron.txt"), "root only\n");
  EXPECT_TRUE(fs::is_symlink(dir));
}

}  // namespace
