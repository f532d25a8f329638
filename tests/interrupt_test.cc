// Interrupted removal runs: Ctrl-C, a second Ctrl-C during the rollback, a
// termination request and the test fault hooks. Each must undo every change,
// remove the temporary directory and end with its own exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/console_interrupt.h"
#include "support/file_io.h"
#include "support/installation.h"
#include "support/run_program.h"
#include "support/standin_product.h"

namespace {

using support::Count;
using support::Describe;
using support::Installation;
using support::OnWindows;
using support::RunResult;

// What the run's line gives for Ctrl-C: the console event's code (0) on
// Windows, the number of SIGINT (2) that stands for it on Linux.
const int SIGINT_NUMBER = OnWindows() ? 0 : 2;

// Waits until the file exists, or holds the text when one is given.
bool WaitFor(const std::string& path, const std::string& text = "", double seconds = 30) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (support::FileExists(path) &&
        (text.empty() || support::ReadText(path).find(text) != std::string::npos)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void ExpectRolledBack(const RunResult& run, Installation& inst, int number,
                      const support::TreeSnapshot& before) {
  std::string caught = "\nCaught signal " + std::to_string(number) + " - commencing rollback\n";
  EXPECT_EQ(Count(run.out, caught), 1) << Describe(run);
  EXPECT_EQ(Count(run.out, "Rollback complete.\n"), 1) << Describe(run);
  std::string log = inst.Log();
  EXPECT_NE(log.find("Caught signal " + std::to_string(number)), std::string::npos) << log;
  EXPECT_NE(log.find("Rollback complete."), std::string::npos) << log;
  EXPECT_TRUE(inst.TmpEntries().empty());
  EXPECT_TRUE(support::SameTree(before, inst.Snapshot()));
}

// The sample, with a script of the base bundle's agent that waits (so an
// interrupt can arrive while it runs), and a patch whose removal puts a large
// file into the journal (so that the rollback takes a while).
class WaitingInstallation {
 public:
  WaitingInstallation()
      : started_(inst_.root() + support::Separator() + "script.started"),
        go_(inst_.root() + support::Separator() + "script.go") {
    std::string script = support::BinPath("waitfile") + " " + started_ + " " + go_ + " 60";
    support::LaySample(&inst_, "", ".FIX_BIG\n..Uses\n...data=2\n",
                       ".data\n..CurrentRevision=2\n..Revisions\n...1\n"
                       "...2\n....Files\n.....1=lib\\big.dat\n"
                       ".agent\n..PreUninstall\n...1=" +
                           script + "\n");
    inst_.AddFiles({{"lib/big.dat", std::string(48 << 20, 'b')}});
    inst_.AddArchive("data", 1, {{"lib/small.dat", "small"}});
    before_ = inst_.Snapshot();
  }
  ~WaitingInstallation() { support::WriteFile(go_, ""); }  // lets the script end

  Installation& inst() { return inst_; }
  const support::TreeSnapshot& before() const { return before_; }
  void LetTheScriptEnd() { support::WriteFile(go_, ""); }

  // Waits for the interrupted run to end and checks that it rolled back to the
  // tree as it was laid out, exiting -1 (255) after the interrupt number.
  void ExpectEndedByInterrupt(support::Child* child, int number) {
    RunResult run = child->Wait(60);
    EXPECT_EQ(run.ExitByte(), 255) << Describe(run);
    ExpectRolledBack(run, inst_, number, before_);
  }

  // Starts quorvel -e in child and returns once the script waits: the moment
  // an interrupt finds the run in the middle of its work.
  bool StartUntilScriptWaits(support::Child* child) {
    if (!inst_.Start(child, {"-e"})) {
      ADD_FAILURE() << child->error();
      return false;
    }
    if (WaitFor(started_)) return true;
    ADD_FAILURE() << Describe(child->Wait(1));
    return false;
  }

 private:
  Installation inst_;
  std::string started_, go_;
  support::TreeSnapshot before_;
};

// Each console event undoes the run and is named by its own number: on
// Windows the event's code unchanged, on Linux the signal standing for it.
TEST(Interrupt, EachConsoleEventWhileAScriptRunsUndoesTheRun) {
  struct Case {
    const char* name;
    int event, windowsNumber, linuxNumber;
  };
  const Case cases[] = {
      {"Ctrl-C", 0, 0, 2},
      {"Ctrl-Break", 1, 1, 3},
      {"closed console", 2, 2, 1},
  };
  ASSERT_TRUE(support::PrepareConsoleInterrupts());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitingInstallation waiting;
    support::Child child;
    ASSERT_TRUE(waiting.StartUntilScriptWaits(&child));
    ASSERT_TRUE(support::SendConsoleEvent(&child, c.event));
    waiting.ExpectEndedByInterrupt(&child, OnWindows() ? c.windowsNumber : c.linuxNumber);
  }
}

// The second Ctrl-C arrives while the first one's rollback copies the large
// file back: it must neither roll back again nor end the process early.
TEST(Interrupt, ASecondCtrlCWaitsForTheFirstRollback) {
  ASSERT_TRUE(support::PrepareConsoleInterrupts());
  WaitingInstallation waiting;
  support::Child child;
  ASSERT_TRUE(waiting.StartUntilScriptWaits(&child));
  ASSERT_TRUE(support::SendCtrlC(&child));
  ASSERT_TRUE(WaitFor(waiting.inst().logPath(), "Caught signal " + std::to_string(SIGINT_NUMBER)))
      << Describe(child.Wait(1));
  support::SendCtrlC(&child);
  waiting.ExpectEndedByInterrupt(&child, SIGINT_NUMBER);
}

TEST(Interrupt, TerminationRequestUndoesTheRun) {
  if (OnWindows()) {
    GTEST_SKIP() << "outside the program nothing raises SIGTERM on Windows; "
                    "Wine ends the process at once";
  }
  WaitingInstallation waiting;
  support::Child child;
  ASSERT_TRUE(waiting.StartUntilScriptWaits(&child));
  ASSERT_TRUE(support::SendTerminate(&child));
  waiting.ExpectEndedByInterrupt(&child, 15);
}

// The hidden fault hooks fail the n-th archive extraction of the run with a
// real fault signal; the handler undoes and the run ends abnormally (3).
TEST(Interrupt, FaultHooksUndoTheRunAndAbort) {
  struct Case {
    std::vector<std::string> args;
    const char* notice;
    int number;
  };
  const std::vector<Case> cases = {
      {{"-!", "1", "-r", "FIX_7"}, "Crash with segv", 11},
      {{"-!", "3", "-e"}, "Crash with segv", 11},
      {{"-/", "2", "-e"}, "Crash with div0", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    Installation inst;
    support::LaySample(&inst);
    support::TreeSnapshot before = inst.Snapshot();
    RunResult run = inst.Run(c.args);
    EXPECT_EQ(run.exitCode, 3) << Describe(run);
    EXPECT_NE(run.out.find(c.notice), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Patch removal failed"), std::string::npos) << run.out;
    ExpectRolledBack(run, inst, c.number, before);
  }
}

}  // namespace

namespace {

// An interrupted run restarts the service it stopped, after the rollback.
TEST(Interrupt, CtrlCRestartsTheStoppedService) {
  ASSERT_TRUE(support::PrepareConsoleInterrupts());
  WaitingInstallation waiting;
  Installation& inst = waiting.inst();
  support::StandinProduct product(inst.root(), inst.systemDir());
  std::string text = support::ReadFile(inst.manifestPath());
  text.insert(text.find(".Base="), product.ProductLines());
  ASSERT_TRUE(support::WriteFile(inst.manifestPath(), text));
  ASSERT_TRUE(product.RunAsService());
  support::TreeSnapshot before = inst.Snapshot();
  support::Child child;
  ASSERT_TRUE(waiting.StartUntilScriptWaits(&child));
  ASSERT_TRUE(support::SendCtrlC(&child));
  RunResult run = child.Wait(60);
  EXPECT_EQ(run.ExitByte(), 255) << Describe(run);
  ExpectRolledBack(run, inst, SIGINT_NUMBER, before);
  EXPECT_GT(run.out.find("Restarting Sample Agent service.\n"), run.out.find("Rollback complete."))
      << run.out;
  EXPECT_TRUE(product.WaitForMarker("start\nstop\nstart\n")) << product.Marker();
}

}  // namespace

namespace {

// Ctrl-C while the run waits for the product to stop: the service that was
// running is started again, not left down.
TEST(Interrupt, CtrlCWhileTheProductStopsRestartsTheService) {
  ASSERT_TRUE(support::PrepareConsoleInterrupts());
  Installation inst;
  support::StandinProduct product(inst.root(), inst.systemDir());
  support::LaySample(&inst, product.ProductLines());
  ASSERT_TRUE(product.RunAsService(/*ignoreStop=*/true));
  support::TreeSnapshot before = inst.Snapshot();
  support::Child child;
  ASSERT_TRUE(inst.Start(&child, {"-r", "FIX_7"})) << child.error();
  ASSERT_TRUE(WaitFor(inst.logPath(), "is running as a service. Stopping..."))
      << Describe(child.Wait(1));
  ASSERT_TRUE(support::SendCtrlC(&child));
  RunResult run = child.Wait(60);
  EXPECT_EQ(run.ExitByte(), 255) << Describe(run);
  ExpectRolledBack(run, inst, SIGINT_NUMBER, before);
  EXPECT_GT(run.out.find("Restarting Sample Agent service.\n"), run.out.find("Rollback complete."))
      << run.out;
}

}  // namespace

namespace {

// A run killed outright (no handler, as in a power loss) is rolled back by
// the next start, even a plain listing, before it lists anything.
TEST(Recovery, TheNextStartRollsBackARunThatWasKilled) {
  WaitingInstallation waiting;
  Installation& inst = waiting.inst();
  support::Child child;
  ASSERT_TRUE(waiting.StartUntilScriptWaits(&child));
  child.Kill();
  child.Wait(30);
  waiting.LetTheScriptEnd();
  EXPECT_FALSE(support::SameTree(waiting.before(), inst.Snapshot()));
  RunResult listing = inst.Run({});
  EXPECT_EQ(listing.exitCode, 0) << Describe(listing);
  EXPECT_EQ(Count(listing.out, "Finishing the rollback of an interrupted removal (journal `"), 1)
      << listing.out;
  EXPECT_LT(listing.out.find("The interrupted removal is rolled back"), listing.out.find("FIX_7"))
      << listing.out;
  EXPECT_NE(inst.Log().find("Finishing the rollback of an interrupted removal"), std::string::npos);
  EXPECT_TRUE(support::SameTree(waiting.before(), inst.Snapshot()));
  EXPECT_TRUE(inst.TmpEntries().empty());
  // Once is enough: the next start finds nothing left to do.
  RunResult again = inst.Run({});
  EXPECT_EQ(again.out.find("Finishing the rollback"), std::string::npos) << again.out;
}

// While one run works on an installation, every other start, a listing
// too, changes nothing and says why.
TEST(Recovery, ASecondRunWaitsForNoOneAndChangesNothing) {
  WaitingInstallation waiting;
  Installation& inst = waiting.inst();
  support::Child child;
  ASSERT_TRUE(waiting.StartUntilScriptWaits(&child));
  support::TreeSnapshot during = inst.Snapshot();
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"-r", "FIX_7"}}) {
    RunResult second = inst.Run(args);
    EXPECT_EQ(second.exitCode, 8) << Describe(second);
    EXPECT_EQ(second.out,
              "Another quorvel run is working on `.manifest.hive'; nothing was changed.\n");
  }
  EXPECT_TRUE(support::SameTree(during, inst.Snapshot()));
  waiting.LetTheScriptEnd();
  RunResult first = child.Wait(60);
  EXPECT_EQ(first.exitCode, 0) << Describe(first);
}

}  // namespace
