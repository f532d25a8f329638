// Attacks that would keep an administrator's removal waiting or stopped for
// ever. The attacker is uid 65534 (setpriv); quorvel runs as root. Judged by
// outcome: the run ends in its usual time, and the next start is not stuck.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "attack/attacker.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"
#include "support/sample_installation.h"

namespace {

using attack::ATTACKER;
using support::Describe;
using support::Installation;
using support::RunResult;

// Any local account binds the socket that stands for the product's lock, and
// never lets go: the run takes that for no product at all, rather than
// waiting out the stop's time-outs for a service that is not there.
TEST(Blocking, AStrangerHoldingTheProductsLockIsNotWaitedFor) {
  REQUIRE_ATTACK_SETTING();
  Installation inst;
  std::string lock = "QuorvelAttackLock" + inst.root().substr(inst.root().rfind('-') + 1);
  support::LaySample(&inst, ".ServiceName=" + lock + "\n.LockName=" + lock + "\n");
  std::string stop = inst.root() + "/stop";
  support::Child holder;
  ASSERT_TRUE(holder.Start({"setpriv", "--reuid=" + std::string(ATTACKER),
                            "--regid=" + std::string(ATTACKER), "--clear-groups",
                            support::BinPath("standin"), "--ignore-stop", "--lock", lock,
                            "--stop-file", stop}))
      << holder.error();
  // Bound once a connection is taken: the tool's own look at it is the test.
  for (int i = 0; i < 100; ++i) {
    if (support::RunProgram({"sh", "-c", "grep -q '@quorvel-event:Global.\\\\\\\\" + lock +
                                             "' /proc/net/unix"})
            .exitCode == 0)
      break;
    support::RunProgram({"sleep", "0.05"});
  }
  auto began = std::chrono::steady_clock::now();
  RunResult run = inst.Run({"-r", "FIX_7"}, {}, 60);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  support::WriteFile(stop, "");
  holder.Kill();
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_LT(seconds, 10.0) << run.out;
  EXPECT_EQ(run.out.find("Stopping"), std::string::npos) << run.out;
}

}  // namespace
