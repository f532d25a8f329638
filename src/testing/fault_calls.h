#pragma once

#include <cstdint>
#include <string>

#include "platform/platform_calls.h"

// A wrapper around the table of platform calls for test programs only: it
// counts every call that can fail (or be the last before a power loss), can
// trace them, and makes the N-th one fail with a chosen error or end the
// process right there, so that every failure path of a run can be tried in
// turn. No shipped program links it.
namespace os {

// The exit status of a process that the wrapper ended at a crash point.
constexpr int FAULT_CRASH_EXIT = 86;

struct FaultPlan {
  uint64_t at = 0;        // the call that fails, counted from 1; 0: none
  uint64_t alsoAt = 0;    // a second call that fails as well; 0: none
  std::string operation;  // when set, only calls of this operation count for at
  std::string path;       // when set, only calls on this path count for at
  bool crash = false;     // that call ends the process at once instead
  uint32_t error = 0;     // the Win32 error the call fails with
  int errnoValue = 0;     // the C runtime's number set beside it
  std::string tracePath;  // one line per call there: number, operation, path
  std::string countPath;  // the number of calls is written there at a crash
};

// Fills plan's error (or crash) for a kind: "eio", "enospc", "eacces" or
// "crash"; false for another kind, which leaves plan as it was.
bool FaultKind(const char* kind, FaultPlan* plan);

// Puts the wrapper with plan around the table in use (or gives the wrapper
// in place a new plan) and counts from 0 again; returns the table in use
// before, for UseCalls to put back.
const PlatformCalls* UseFaultCalls(const FaultPlan& plan);

// How many calls the wrapper has counted since its plan was set.
uint64_t FaultCallCount();

// Writes FaultCallCount() to the plan's countPath, if it names one.
void WriteFaultCallCount();

// For a unit test: the wrapper with plan while it lives, the previous table
// and plan again after.
class ScopedFaultCalls {
 public:
  explicit ScopedFaultCalls(const FaultPlan& plan = FaultPlan());
  ScopedFaultCalls(const ScopedFaultCalls&) = delete;
  ScopedFaultCalls& operator=(const ScopedFaultCalls&) = delete;
  ~ScopedFaultCalls();

 private:
  const PlatformCalls* previous_;
  FaultPlan previousPlan_;
};

}  // namespace os
