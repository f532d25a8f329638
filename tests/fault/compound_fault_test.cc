// Two failures in a row, where the first leaves work that the second must
// not spoil: a crash, then a failing call in the start that recovers from
// it; a failing call, then a second one among the calls after it (in its
// undo, mostly). Whatever the second fault does, no file may be lost: the
// installation ends as before or committed, or the journal is kept for a
// later start that brings it there. Runs only inside tests/sandbox.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fault/loop_reference.h"
#include "journal/anchor.h"
#include "support/file_io.h"
#include "support/outcome_tally.h"
#include "support/removal_fixture.h"
#include "support/seam_trace.h"

namespace {

using fault::Reference;
using fault::TracePath;
using support::Describe;
using support::EnvAdditions;
using support::OutcomeTally;
using support::RemovalFixture;
using support::RunResult;

// The environment that fails calls first and second of a run, both as kind.
EnvAdditions FaultsAt(uint64_t first, uint64_t second, const std::string& kind,
                      const std::string& tracePath) {
  EnvAdditions env = support::FaultAt(first, kind, tracePath);
  for (auto& [name, value] : env)
    if (name == "QUORVEL_FAULT_AT") value += "," + std::to_string(second);
  return env;
}

// What is wrong once a plain start has followed the faulted one (empty when
// nothing): it must exit 0 and leave the tree before the removal or the
// committed one.
std::string AfterALaterStart(const Reference& reference, const RemovalFixture& fixture) {
  RunResult later = fixture.List();
  std::string difference = fault::NotRestored(reference, fixture.State());
  if (difference.empty() && later.exitCode == 0) return "";
  return difference + "the later listing " + fault::OneLine(later) + "\n";
}

// The removal crashed at call n, then the next start (a listing, *start)
// failed its call m with EIO; then a plain start. What is wrong, as
// AfterALaterStart says; which call of the faulted start failed; in *left
// whether the faulted start left the tree short for the later one, and in
// *undoLeft whether its lock record still names a journal to undo.
std::string CrashThenFault(const Reference& reference, uint64_t n, uint64_t m, RunResult* start,
                           support::SeamCall* call, bool* left, bool* undoLeft) {
  RemovalFixture fixture;
  fixture.Remove(support::FaultAt(n, "crash", TracePath(fixture)));
  std::string trace = support::JoinPath(fixture.installation().root(), "start-trace");
  *start = fixture.List(support::FaultAt(m, "eio", trace));
  *call = support::CallAt(support::ReadSeamTrace(trace), m);
  call->path = fixture.Relative(call->path);
  if (start->timedOut) return "the faulted start timed out\n";
  if (fault::SanitizerReport(*start)) return start->err;
  *left = !fault::NotRestored(reference, fixture.State()).empty();
  std::string lock = fixture.installation().manifestPath() + ".lock";
  *undoLeft = AnchorRead(lock.c_str()).state == ANCHOR_JOURNAL_NAMED;
  return AfterALaterStart(reference, fixture);
}

// A few crash points of the removal (ten times sparser than the crash loop),
// and every call of the start after each in the loop's stride failing.
TEST(CrashLoop, AFaultInTheStartAfterACrashLosesNoFile) {
  REQUIRE_SANDBOX();
  Reference reference = fault::RunReference(false);
  ASSERT_EQ(reference.run.exitCode, 0) << Describe(reference.run);
  support::LoopPlan plan = support::LoopPlan::FromEnvironment();
  OutcomeTally tally;
  uint64_t startCalls = 0, point = 0;
  for (uint64_t n : support::SampledCalls(reference.calls, plan.stride * 10, plan.seed)) {
    RemovalFixture crashed;
    crashed.Remove(support::FaultAt(n, "crash", TracePath(crashed)));
    uint64_t calls = fault::CountedCalls(crashed, true, {});
    startCalls += calls;
    // Each crash point takes the next offset, so that the sample covers
    // every call of the short stretch that reads the lock record.
    for (uint64_t m : support::SampledCalls(calls, plan.stride, plan.seed + point++)) {
      RunResult start;
      support::SeamCall call;
      bool left = false, undoLeft = false;
      std::string difference = CrashThenFault(reference, n, m, &start, &call, &left, &undoLeft);
      // Exit 7 says the undo is not over: never so once the record is
      // settled, whatever is left to delete.
      std::string verdict = !difference.empty() ? "lost after the faulted start"
                            : start.exitCode == 7 && !undoLeft ? "exit 7 with the undo settled"
                                                               : "";
      tally.Add("eio", start.exitCode, verdict,
                {m, "eio in the start after a crash at " + std::to_string(n), call.operation,
                 call.path, difference + (verdict.empty() ? "" : fault::OneLine(start) + "\n")},
                left ? ", finished by the later start" : "");
    }
  }
  std::printf("calls K=%llu, calls of the starts after the crashes %llu\n%s",
              static_cast<unsigned long long>(reference.calls),
              static_cast<unsigned long long>(startCalls), tally.Report().c_str());
  EXPECT_GT(startCalls, 0u) << "no start after a crash touched a file: nothing recovers";
  EXPECT_EQ(tally.bad(), 0) << "see the report above";
}

// The removal with calls n and m failing as kind, then a plain start: a run
// that committed must leave the committed tree, any other the tree before,
// once that start has run. The run's own tree may be short of it only
// where the later start finishes the work (exit 7, or a journal left to
// tidy), which the note counts apart.
void TryTwoFaults(const Reference& reference, uint64_t n, uint64_t m, const std::string& kind,
                  OutcomeTally* tally) {
  RemovalFixture fixture;
  RunResult run = fixture.Remove(FaultsAt(n, m, kind, TracePath(fixture)));
  support::SeamCall call = support::CallAt(support::ReadSeamTrace(TracePath(fixture)), m);
  std::string difference;
  std::string own = fault::Judge(reference, run, fixture.State(), true, &difference);
  std::string verdict;
  if (run.timedOut || fault::SanitizerReport(run)) {
    verdict = own;
  } else {
    RunResult later = fixture.List();
    difference = fault::DifferenceFrom(reference, fixture.State(), run.exitCode == 0);
    if (!difference.empty())
      verdict = "exit " + std::to_string(run.exitCode) + ", then lost";
    else if (later.exitCode != 0)
      verdict = "the later listing " + fault::OneLine(later);
  }
  tally->Add(kind, run.exitCode, verdict,
             {m, kind + " after one at " + std::to_string(n), call.operation,
              fixture.Relative(call.path), difference},
             verdict.empty() && !own.empty() ? ", tidied by the next start" : "");
}

// A first fault at every call of the committing removal in the loop's
// stride, and a second at a few of the calls after it (ten times sparser),
// for each error kind: what goes wrong after a second fault hangs on where
// the first one struck (the commit's last steps, mostly), far less on where
// in the undo the second does.
TEST(FaultLoop, ASecondFaultAfterTheFirstLosesNoFile) {
  REQUIRE_SANDBOX();
  Reference reference = fault::RunReference(false);
  ASSERT_EQ(reference.run.exitCode, 0) << Describe(reference.run);
  // The injector fails both calls it is given: here a crash at the second,
  // which comes first.
  RemovalFixture probe;
  RunResult crashed = probe.Remove(FaultsAt(reference.calls * 2, 3, "crash", TracePath(probe)));
  ASSERT_EQ(crashed.exitCode, fault::CRASH_EXIT) << Describe(crashed);
  support::LoopPlan plan = support::LoopPlan::FromEnvironment();
  OutcomeTally tally;
  int kindIndex = 0;
  for (const char* kind : fault::kErrorKinds) {
    uint64_t seed = plan.seed + kindIndex++;
    for (uint64_t n : support::SampledCalls(reference.calls, plan.stride, seed)) {
      RemovalFixture counted;
      uint64_t calls =
          fault::CountedCalls(counted, false, support::FaultAt(n, kind, TracePath(counted)));
      // Each first fault takes the next offset for the second.
      uint64_t left = calls > n ? calls - n : 0;
      for (uint64_t after : support::SampledCalls(left, plan.stride * 10, seed++))
        TryTwoFaults(reference, n, n + after, kind, &tally);
    }
  }
  std::printf("calls K=%llu\n%s", static_cast<unsigned long long>(reference.calls),
              tally.Report().c_str());
  EXPECT_EQ(tally.bad(), 0) << "see the report above";
}

}  // namespace
