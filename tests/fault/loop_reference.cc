/*
 * Runs a removal without a fault, keeps its outcome as a Reference, and judges later runs against
 * it. RunReference fills in the tree before and after, the number of calls and the trace; Judge
 * and NotRestored compare another run's final tree with those two through DifferenceFrom. Verdicts
 * come back as text, and an empty string means the outcome is accepted.
 */
#include "fault/loop_reference.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "support/file_io.h"

namespace fault {

using support::InstallationState;
using support::RemovalFixture;
using support::RunResult;

const char* const kErrorKinds[3] = {"eio", "enospc", "eacces"};

bool InSandbox() {
  const char* inside = std::getenv("QUORVEL_SANDBOX");
  return inside != nullptr && std::string(inside) == "inside";
}

std::string TracePath(const RemovalFixture& fixture) {
  return support::JoinPath(fixture.installation().root(), "trace");
}

Reference RunReference(bool failsHalfWay) {
  RemovalFixture fixture(failsHalfWay);
  Reference reference;
  // Taken before Remove changes the tree; every later check for an undone removal compares with
  // this state.
  reference.before = fixture.State();
  std::string count = support::JoinPath(fixture.installation().root(), "count");
  reference.run = fixture.Remove(support::Traced(TracePath(fixture), count));
  reference.after = fixture.State();
  reference.calls = std::strtoull(support::ReadFile(count).c_str(), nullptr, 10);
  reference.trace = support::ReadSeamTrace(TracePath(fixture));
  reference.tmpDir = fixture.installation().tmpDir();
  reference.productDir = support::JoinPath(fixture.installation().root(), "product");
  return reference;
}

// The run's own result is dropped. env is a copy, so the added entry does not reach the caller's
// list.
uint64_t CountedCalls(const RemovalFixture& fixture, bool listing, support::EnvAdditions env) {
  std::string count = support::JoinPath(fixture.installation().root(), "counted");
  env.push_back({"QUORVEL_FAULT_COUNT", count});
  if (listing)
    fixture.List(env);
  else
    fixture.Remove(env);
  return std::strtoull(support::ReadFile(count).c_str(), nullptr, 10);
}

// Undefined behaviour reports can read "runtime error:" without the word Sanitizer, hence the
// second search.
bool SanitizerReport(const RunResult& run) {
  return run.err.find("Sanitizer") != std::string::npos ||
         run.err.find("runtime error:") != std::string::npos;
}

// The first matching case decides, so a timeout or sanitizer report outranks the exit code and the
// tree. A timeout leaves *difference untouched.
std::string Judge(const Reference& reference, const RunResult& run, const InstallationState& after,
                  bool faultInTheUndo, std::string* difference) {
  if (run.timedOut) return "timed out";
  if (SanitizerReport(run)) {
    *difference = run.err;
    return "sanitizer report";
  }
  if (run.exitCode == 0 && reference.run.exitCode != 0) {
    *difference = support::StateDifference(reference.before, after);
    return "exit 0 where the fault-free run fails";
  }
  if (run.exitCode == 0) {
    *difference = DifferenceFrom(reference, after, true);
    return difference->empty() ? "" : "exit 0, tree differs from the fault-free run";
  }
  // An undo that was itself hit may stop part way, so the tree is not compared here.
  if (run.exitCode == ROLLBACK_INCOMPLETE && faultInTheUndo) return "";
  *difference = support::StateDifference(reference.before, after);
  if (run.exitCode == ROLLBACK_INCOMPLETE) return "exit 7 for a fault outside the undo";
  if (difference->empty()) return "";
  return "exit " + std::to_string(run.exitCode) + ", tree differs from before";
}

std::string DifferenceFrom(const Reference& reference, const InstallationState& after,
                           bool committed) {
  if (!committed) return support::StateDifference(reference.before, after);
  // Built from the reference's two states alone, so a file that only the judged run wrote is not
  // in the set.
  std::set<std::string> written = support::WrittenFiles(reference.before, reference.after);
  return support::StateDifference(reference.after, after, written);
}

// Either whole tree will do. Otherwise the difference with fewer lines is reported: 3 against
// committed and 5 against before gives committed, while a tie gives before.
std::string NotRestored(const Reference& reference, const InstallationState& after) {
  std::string undone = DifferenceFrom(reference, after, false);
  std::string committed = DifferenceFrom(reference, after, true);
  if (undone.empty() || committed.empty()) return "";
  bool closerToCommitted = std::count(committed.begin(), committed.end(), '\n') <
                           std::count(undone.begin(), undone.end(), '\n');
  return closerToCommitted ? "against the committed tree:\n" + committed
                           : "against the tree before:\n" + undone;
}

std::string OneLine(const RunResult& run) {
  std::string text = "exit " + std::to_string(run.exitCode) + ": " + run.out;
  // A run that did not start says why only there.
  if (run.out.empty()) text += run.err;
  // Newlines go first, so "a\nb" becomes "a|b"; the cut then keeps at most 300 characters, prefix
  // included.
  std::replace(text.begin(), text.end(), '\n', '|');
  return text.substr(0, 300);
}

}  // namespace fault
