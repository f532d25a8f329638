#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace support {

// One run of a fault loop.
struct FaultCase {
  uint64_t number = 0;     // the call that failed
  std::string kind;        // how it failed
  std::string operation;   // the call's operation, from the run's trace
  std::string path;        // the call's path, the fixture's root spelled "<root>"
  std::string difference;  // the tree's difference from what was allowed
};

// Counts the outcomes of a fault loop by error kind and exit code, and keeps
// one reproduction of each distinct class of bad outcome: what went wrong,
// the operation and the kind of file it hit, and the shape of the damage.
class OutcomeTally {
 public:
  // baseline is the damage that even the run without a fault leaves (a
  // difference as StateDifference gives it); classes name only what a fault
  // adds to it.
  explicit OutcomeTally(const std::string& baseline = "");

  // Counts one run; verdict is empty for an allowed outcome, else what went
  // wrong; note qualifies the outcome's count (", tidied by the next start").
  void Add(const std::string& kind, int exitCode, const std::string& verdict,
           const FaultCase& run, const std::string& note = "");

  // The number of bad outcomes.
  int bad() const { return bad_; }

  // The counts per kind and exit code, each class with its first
  // reproduction, then one line per bad run.
  std::string Report() const;

 private:
  std::string Area(const FaultCase& run) const;

  std::set<std::string> baseline_;
  std::map<std::string, std::map<std::string, int>> counts_;  // kind -> outcome -> runs
  std::map<std::string, std::pair<int, FaultCase>> classes_;  // class -> runs, first one
  std::string badRuns_;                                       // one line each
  int bad_ = 0;
};

}  // namespace support
