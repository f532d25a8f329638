#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/installation_state.h"
#include "support/removal_fixture.h"
#include "support/run_program.h"
#include "support/seam_trace.h"

// What every fault loop measures its runs against: the fault-free run of the
// representative removal, and the trees a sound tool may leave after it.
namespace fault {

// The exit code of a process that the fault wrapper ended at a crash point.
constexpr int CRASH_EXIT = 86;
// "Rollback incomplete; the journal is kept."
constexpr int ROLLBACK_INCOMPLETE = 7;

// The error kinds every single-fault loop tries.
extern const char* const kErrorKinds[3];

// True inside tests/sandbox, the only place where a loop may run.
bool InSandbox();

#define REQUIRE_SANDBOX()                                   \
  if (!fault::InSandbox())                                  \
  GTEST_FAIL() << "run this binary through tests/sandbox: " \
                  "its loops may delete"

// Where a run of fixture traces its calls.
std::string TracePath(const support::RemovalFixture& fixture);

// A fault-free run of a fresh fixture: how many calls it makes, its trace,
// and the state it leaves.
struct Reference {
  support::InstallationState before;
  support::InstallationState after;
  support::RunResult run;
  uint64_t calls = 0;
  std::vector<support::SeamCall> trace;
  std::string tmpDir;
  std::string productDir;
};

// The fault-free run of the committing removal, or of its failing variant.
Reference RunReference(bool failsHalfWay);

// The calls a run with env makes, counted by the fault wrapper.
uint64_t CountedCalls(const support::RemovalFixture& fixture, bool listing,
                      support::EnvAdditions env);

// True when the sanitizer build found a memory or undefined-behaviour fault
// on the path the failing call opened.
bool SanitizerReport(const support::RunResult& run);

// What is wrong with a run that failed a call (empty when nothing), with the
// tree's difference from the one it had to leave: exit 0 with the fault-free
// run's tree, or a failure with the tree as it was before; exit 7 only for a
// fault inside the undo.
std::string Judge(const Reference& reference, const support::RunResult& run,
                  const support::InstallationState& after, bool faultInTheUndo,
                  std::string* difference);

// The difference of after from the committed tree (the times of the files
// the run writes aside), or from the tree before the run.
std::string DifferenceFrom(const Reference& reference, const support::InstallationState& after,
                           bool committed);

// Empty when after is the tree before the run or the committed one; else
// the smaller of the two differences, headed by which tree it is against.
std::string NotRestored(const Reference& reference, const support::InstallationState& after);

// The output of a run on one line, for a difference report.
std::string OneLine(const support::RunResult& run);

}  // namespace fault
