// The fault loops: a representative removal run again and again with one
// platform call failing (or the process ending there, as at a power loss),
// every call in turn, and the installation compared with the trees a sound
// tool may leave. These runs drive the undo through paths where a wrong line
// deletes trees, so this binary runs only inside tests/sandbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fault/loop_reference.h"
#include "support/file_io.h"
#include "support/installation_state.h"
#include "support/outcome_tally.h"
#include "support/removal_fixture.h"
#include "support/seam_trace.h"

namespace {

using fault::CRASH_EXIT;
using fault::kErrorKinds;
using fault::Reference;
using fault::RunReference;
using fault::TracePath;
using support::Describe;
using support::InstallationState;
using support::OutcomeTally;
using support::RemovalFixture;
using support::RunResult;

// The first call number at which the run has begun its undo: a crash there
// or later leaves "commencing rollback" on the console. Past the last call
// when the run commits.
uint64_t FirstCallOfTheUndo(bool failsHalfWay, uint64_t calls) {
  uint64_t low = 1, high = calls + 1;
  while (low < high) {
    uint64_t middle = (low + high) / 2;
    RemovalFixture fixture(failsHalfWay);
    RunResult run = fixture.Remove(support::FaultAt(middle, "crash", TracePath(fixture)));
    if (run.out.find("commencing rollback") != std::string::npos)
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

// The fault-free runs themselves: the fixture is what the loops assume.
TEST(FaultLoop, TheFaultFreeRemovalDoesWhatTheLoopsExpect) {
  REQUIRE_SANDBOX();
  Reference reference = RunReference(false);
  ASSERT_EQ(reference.run.exitCode, 0) << Describe(reference.run);
  ASSERT_GT(reference.calls, 50u);
  EXPECT_EQ(reference.trace.size(), reference.calls);
  const auto& after = reference.after.entries;
  EXPECT_EQ(after.at("inst/bin/agent.exe").bytes, "agent v1\n");
  EXPECT_EQ(after.at("inst/bin/tool.dll").bytes, "tool v1\n");
  EXPECT_EQ(after.at("inst/res/agent/strings.txt").bytes, "strings\n");
  for (const char* gone : {"inst/bin/agent.dat", "inst/share/tools/extra.txt",
                           "inst/plugin/plugin.dll", "backup/agent-1.bak", "backup/tools-1.bak"})
    EXPECT_EQ(after.count(gone), 0u) << gone;
  EXPECT_EQ(after.at("inst/etc/keep.conf"), reference.before.entries.at("inst/etc/keep.conf"));
  EXPECT_NE(reference.before.uninstallKey, "absent");
  EXPECT_EQ(reference.after.uninstallKey, "absent");

  RemovalFixture fixture;
  ASSERT_EQ(fixture.Remove().exitCode, 0);
  EXPECT_EQ(support::Count(fixture.ScriptRecord(), "arg uninstall"), 1) << fixture.ScriptRecord();

  Reference failing = RunReference(true);
  EXPECT_EQ(failing.run.exitCode, 5) << Describe(failing.run);
  EXPECT_NE(failing.run.out.find("commencing rollback"), std::string::npos);
}

// Runs the removal with call n failing as kind and counts the outcome.
void TryFault(const Reference& reference, bool failsHalfWay, uint64_t undoBegins, uint64_t n,
              const std::string& kind, OutcomeTally* tally) {
  RemovalFixture fixture(failsHalfWay);
  RunResult run = fixture.Remove(support::FaultAt(n, kind, TracePath(fixture)));
  InstallationState after = fixture.State();
  support::SeamCall call = support::CallAt(support::ReadSeamTrace(TracePath(fixture)), n);
  std::string difference;
  std::string verdict = fault::Judge(reference, run, after, n >= undoBegins, &difference);
  // What a run leaves for the next start to tidy (a journal whose removal
  // failed, named as settled beside the manifest) is counted apart: the
  // tree is sound once any later start has run.
  std::string note;
  if (!verdict.empty() && !run.timedOut && !fault::SanitizerReport(run)) {
    fixture.List();
    std::string tidied;
    if (fault::Judge(reference, run, fixture.State(), n >= undoBegins, &tidied).empty()) {
      verdict.clear();
      note = ", tidied by the next start";
    }
  }
  tally->Add(kind, run.exitCode, verdict,
             {n, kind, call.operation, fixture.Relative(call.path), difference}, note);
}

// The first lines of a loop's report: what the fault-free run itself does
// that the outcomes are measured against.
void PrintReference(const Reference& reference, const std::string& baseline, uint64_t undoBegins,
                    const support::LoopPlan& plan) {
  if (!baseline.empty())
    std::printf("the fault-free failing run's undo leaves:\n%s", baseline.c_str());
  if (!reference.after.pending.empty())
    std::printf("the fault-free run leaves restart-time operations:\n%s\n--- its output\n%s",
                support::StateDifference(reference.before, reference.after).c_str(),
                reference.run.out.c_str());
  std::printf(
      "calls K=%llu, undo begins at call %llu, stride %llu, seed %llu\n",
      static_cast<unsigned long long>(reference.calls), static_cast<unsigned long long>(undoBegins),
      static_cast<unsigned long long>(plan.stride), static_cast<unsigned long long>(plan.seed));
}

void FaultEveryCall(bool failsHalfWay) {
  Reference reference = RunReference(failsHalfWay);
  ASSERT_GT(reference.calls, 0u) << Describe(reference.run);
  uint64_t undoBegins =
      failsHalfWay ? FirstCallOfTheUndo(true, reference.calls) : reference.calls + 1;
  support::LoopPlan plan = support::LoopPlan::FromEnvironment();
  // A failing run's own undo may already fall short; what each fault adds
  // to that is what tells the classes apart.
  std::string baseline =
      failsHalfWay ? support::StateDifference(reference.before, reference.after) : "";
  PrintReference(reference, baseline, undoBegins, plan);
  OutcomeTally tally(baseline);
  int kindIndex = 0;
  for (const char* kind : kErrorKinds) {
    for (uint64_t n : support::SampledCalls(reference.calls, plan.stride, plan.seed + kindIndex))
      TryFault(reference, failsHalfWay, undoBegins, n, kind, &tally);
    ++kindIndex;
  }
  std::printf("%s", tally.Report().c_str());
  EXPECT_EQ(tally.bad(), 0) << "see the report above";
}

TEST(FaultLoop, EverySingleFaultOfACommittingRunLeavesOneOfTheTwoTrees) {
  REQUIRE_SANDBOX();
  FaultEveryCall(false);
}

TEST(FaultLoop, EverySingleFaultOfAFailingRunLeavesTheTreeAsBefore) {
  REQUIRE_SANDBOX();
  FaultEveryCall(true);
}

// After a crash at call n (and, when recoveryCrash is set, a listing that
// crashed at that call of its own), a plain listing must bring the
// installation back to where it was before the run, or leave it committed
// when the crash came after the commit. Empty when it does; else the smaller
// of the two differences and what the listing printed. *call is the call
// that crashed last.
std::string CrashThenList(const Reference& reference, uint64_t n, uint64_t recoveryCrash,
                          support::SeamCall* call,
                          RemovalFixture::Writers writers = RemovalFixture::ONE_WRITER) {
  RemovalFixture fixture(false, writers);
  fixture.Remove(support::FaultAt(n, "crash", TracePath(fixture)));
  *call = support::CallAt(support::ReadSeamTrace(TracePath(fixture)), n);
  if (recoveryCrash > 0) {
    std::string trace = support::JoinPath(fixture.installation().root(), "recovery-trace");
    fixture.List(support::FaultAt(recoveryCrash, "crash", trace));
    *call = support::CallAt(support::ReadSeamTrace(trace), recoveryCrash);
  }
  call->path = fixture.Relative(call->path);
  RunResult listing = fixture.List();
  std::string difference = fault::NotRestored(reference, fixture.State());
  if (difference.empty() && listing.exitCode == 0) return "";
  return difference + "listing " + fault::OneLine(listing) + "\n";
}

TEST(CrashLoop, AListingAfterACrashAtAnyCallRestoresTheInstallation) {
  REQUIRE_SANDBOX();
  Reference reference = RunReference(false);
  ASSERT_EQ(reference.run.exitCode, 0) << Describe(reference.run);
  support::LoopPlan plan = support::LoopPlan::FromEnvironment();
  OutcomeTally tally;
  for (uint64_t n : support::SampledCalls(reference.calls, plan.stride, plan.seed)) {
    support::SeamCall call;
    std::string difference = CrashThenList(reference, n, 0, &call);
    tally.Add("crash", CRASH_EXIT, difference.empty() ? "" : "not restored by the listing",
              {n, "crash", call.operation, call.path, difference});
  }
  std::printf("calls K=%llu\n%s", static_cast<unsigned long long>(reference.calls),
              tally.Report().c_str());
  EXPECT_EQ(tally.bad(), 0) << "see the report above";
}

// True when call writes a restored file of the installation: the calls that
// a run with several writers makes on the writers' threads.
bool WritesARestoredFile(const support::SeamCall& call) {
  bool writing = call.operation == "open" || call.operation == "write" ||
                 call.operation == "close" || call.operation == "chmod";
  bool restored = call.path.find("inst/bin/") != std::string::npos ||
                  call.path.find("inst\\bin\\") != std::string::npos ||
                  call.path.find("strings.txt") != std::string::npos;
  return writing && restored;
}

// Where the loop below crashes: the sampled calls, and the calls that write
// a restored file in a fault-free run with every writer, with the calls on
// either side of each, so that a sparse sample can't step over all of the
// few writes. The writers' calls come in another order in every run, but
// about where they came in that one.
std::vector<uint64_t> CrashPointsAmongWrites(const Reference& reference,
                                             const support::LoopPlan& plan) {
  std::vector<uint64_t> points = support::SampledCalls(reference.calls, plan.stride, plan.seed);
  RemovalFixture fixture(false, RemovalFixture::ALL_WRITERS);
  std::string count = support::JoinPath(fixture.installation().root(), "count");
  fixture.Remove(support::Traced(TracePath(fixture), count));
  for (const support::SeamCall& call : support::ReadSeamTrace(TracePath(fixture))) {
    if (!WritesARestoredFile(call)) continue;
    for (uint64_t n = call.number - 1; n <= call.number + 1; ++n)
      if (n >= 1 && n <= reference.calls) points.push_back(n);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

// The run with its restored files written behind, several at once, crashed
// at every call: the crash falls between and inside writes in flight on
// other threads, and the listing must still bring the installation back.
// Which call a number names may vary from run to run here; the loop above
// names each one exactly, in the one writer's order.
TEST(CrashLoop, ACrashAmongWritesInFlightIsUndoneByTheNextListing) {
  REQUIRE_SANDBOX();
  Reference reference = RunReference(false);
  ASSERT_EQ(reference.run.exitCode, 0) << Describe(reference.run);
  support::LoopPlan plan = support::LoopPlan::FromEnvironment();
  OutcomeTally tally;
  int amongWrites = 0;
  for (uint64_t n : CrashPointsAmongWrites(reference, plan)) {
    support::SeamCall call;
    std::string difference = CrashThenList(reference, n, 0, &call, RemovalFixture::ALL_WRITERS);
    if (WritesARestoredFile(call)) ++amongWrites;
    tally.Add("crash", CRASH_EXIT, difference.empty() ? "" : "not restored by the listing",
              {n, "crash among writers", call.operation, call.path, difference});
  }
  std::printf("calls K=%llu, %d crashes at a restored file's write\n%s",
              static_cast<unsigned long long>(reference.calls), amongWrites,
              tally.Report().c_str());
  EXPECT_GT(amongWrites, 0) << "no crash fell on a write of a restored file";
  EXPECT_EQ(tally.bad(), 0) << "see the report above";
}

// The calls a listing makes after the removal crashed at call n.
uint64_t RecoveryCalls(uint64_t n) {
  RemovalFixture fixture;
  fixture.Remove(support::FaultAt(n, "crash", TracePath(fixture)));
  return fault::CountedCalls(fixture, true, {});
}

// A recovery that crashes itself is finished by the next start; a few crash
// points of the removal (ten times sparser than the first pass), every call
// of their recovery in the loop's stride.
TEST(CrashLoop, ACrashInsideTheRecoveryIsFinishedAtTheNextStart) {
  REQUIRE_SANDBOX();
  Reference reference = RunReference(false);
  ASSERT_EQ(reference.run.exitCode, 0) << Describe(reference.run);
  support::LoopPlan plan = support::LoopPlan::FromEnvironment();
  OutcomeTally tally;
  uint64_t recoveryCalls = 0;
  for (uint64_t n : support::SampledCalls(reference.calls, plan.stride * 10, plan.seed)) {
    uint64_t calls = RecoveryCalls(n);
    recoveryCalls += calls;
    for (uint64_t m : support::SampledCalls(calls, plan.stride, plan.seed)) {
      support::SeamCall call;
      std::string difference = CrashThenList(reference, n, m, &call);
      tally.Add("crash", CRASH_EXIT,
                difference.empty() ? "" : "not restored after a crashed recovery",
                {n, "crash, recovery crashed at " + std::to_string(m), call.operation, call.path,
                 difference});
    }
  }
  std::printf("%s", tally.Report().c_str());
  EXPECT_GT(recoveryCalls, 0u) << "no listing after a crash touched a file: nothing recovers";
  EXPECT_EQ(tally.bad(), 0) << "see the report above";
}

// Every change of an installation file comes after its backup, and the
// journal's lists, are on stable storage.
TEST(Durability, EveryChangeFollowsADurableFlushOfWhatCoversIt) {
  REQUIRE_SANDBOX();
  Reference reference = RunReference(false);
  ASSERT_EQ(reference.run.exitCode, 0) << Describe(reference.run);
  // The journal lives in TMP, or beside the manifest when TMP would not
  // survive a restart; the record naming it is the lock file's line.
  std::string manifest = support::JoinPath(reference.productDir, "inst/.manifest.hive");
  std::vector<std::string> violations = support::DurabilityViolations(
      reference.trace, reference.productDir,
      {reference.tmpDir + support::Separator(), manifest + ".journal.", manifest + ".lock"});
  std::string text;
  for (const std::string& line : violations) text += line + "\n";
  EXPECT_TRUE(violations.empty()) << violations.size() << " unflushed journal files:\n" << text;
}

}  // namespace
