// Full removal runs with the stand-in product running: the run stops it
// before it changes a file and starts the service again at the end.
#include <gtest/gtest.h>

#include <chrono>

#include <string>

#include "platform/files.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"
#include "support/standin_product.h"

namespace {

using support::Installation;
using support::RunResult;
using support::Describe;
using support::OnWindows;

bool Has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

TEST(RemovalRunService, StopsTheServiceAndRestartsItAfterTheRun) {
  Installation inst;
  support::StandinProduct product(inst.root(), inst.systemDir());
  support::LaySample(&inst, product.ProductLines());
  ASSERT_TRUE(product.RunAsService());
  RunResult run = inst.Run({"-r", "FIX_7"});
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_TRUE(Has(run.out, "Sample Agent is running as a service. Stopping...\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "Sample Agent has stopped.\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "Restarting Sample Agent service.\n")) << run.out;
  // Stopped before the first file changed, started again after the commit.
  EXPECT_LT(run.out.find("has stopped."), run.out.find("Uninstalling: FIX_7"));
  EXPECT_GT(run.out.find("Restarting"), run.out.find("Successfully removed patch"));
  EXPECT_TRUE(product.WaitForMarker("start\nstop\nstart\n")) << product.Marker();
  EXPECT_TRUE(Has(inst.Log(), "[U] Restarting Sample Agent service.")) << inst.Log();
}

TEST(RemovalRunService, StopsAnApplicationInstanceWithoutRestartingIt) {
  if (!OnWindows()) {
    GTEST_SKIP() << "without a service manager an instance holding the lock is the service";
  }
  Installation inst;
  support::StandinProduct product(inst.root(), inst.systemDir());
  support::LaySample(&inst, product.ProductLines());
  ASSERT_TRUE(product.RunAsApplication());
  RunResult run = inst.Run({"-r", "FIX_7"});
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_TRUE(Has(run.out, "Sample Agent is not running as a service.\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "Sample Agent is still running as an application. Stopping...\n"))
      << run.out;
  EXPECT_FALSE(Has(run.out, "Restarting")) << run.out;
  EXPECT_EQ(product.Marker(), "start\nstop\n");
}

// An instance that ignores the stop request: the run waits out the time-outs
// of both stop attempts, says so, and goes on with the removal.
TEST(RemovalRunService, AnInstanceThatWillNotStopDoesNotStopTheRun) {
  Installation inst;
  support::StandinProduct product(inst.root(), inst.systemDir());
  support::LaySample(&inst, product.ProductLines());
  ASSERT_TRUE(product.RunAsApplication(/*ignoreStop=*/true));
  // The one test that waits out the real stop time-out of a minute.
  auto began = std::chrono::steady_clock::now();
  RunResult run = inst.Run({"-r", "FIX_7"}, {}, 400);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_GE(seconds, 59.5);
  EXPECT_TRUE(Has(run.out, "failed to stop.\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "Successfully removed patch `FIX_7'.")) << run.out;
  EXPECT_FALSE(Has(run.out, "Restarting")) << run.out;
  EXPECT_EQ(product.Marker(), "start\n");
}

}  // namespace
