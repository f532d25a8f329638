// Test programs (the test build of the executables, the tools, the test
// binaries) take orders from their environment that no shipped program
// takes, set up here before main runs:
//   QUORVEL_SYSTEM_DIR=DIR    the system directory (registry file, pending
//                             store) is DIR instead of the built one
//   QUORVEL_FAULT_AT=N        the N-th platform call (counted from 1) fails;
//                             N,M: the N-th and the M-th both
//   QUORVEL_FAULT_ERROR=KIND  eio, enospc or eacces: so it fails; crash: the
//                             process ends there at once (exit 86)
//   QUORVEL_FAULT_COUNT=PATH  the number of calls made is written there at exit
//   QUORVEL_FAULT_TRACE=PATH  one line per call: number, operation, path
//   QUORVEL_UNCHECKED_SPACE=1 every volume reports ample free space, so that
//                             a removal passes its space check and meets a
//                             full disk itself
//   QUORVEL_ONE_WRITER=1      restored files are written one at a time, in
//                             the order of the pass, so that the calls of a
//                             run keep their numbers from run to run
//   QUORVEL_DETACHED=1        work left to a detached child (a committed
//                             run's deletions) goes to one; without it, the
//                             work is done before the run ends, so that a
//                             test finds the run's end as the run left it
//   QUORVEL_DETACHED_HOLD=PATH with QUORVEL_DETACHED=1: the detached child
//                             writes its process id into PATH and waits,
//                             before its work, until PATH is gone (at most
//                             60 s), so that a test can meet it at work or
//                             kill it there
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "archive/write_behind.h"
#include "platform/platform_calls.h"
#include "platform/process.h"
#include "testing/fault_calls.h"

namespace {

const os::PlatformCalls* built = nullptr;
os::PlatformCalls placed;

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Read at every call, so that a test binary can set it for itself.
std::string SystemDirectory() {
  const char* dir = Setting("QUORVEL_SYSTEM_DIR");
  return dir ? std::string(dir) : built->SystemDirectory();
}

uint32_t RunHere(const std::function<void()>& work) {
  work();
  return 0;
}

// The built child, held at its start until the test lets it go.
uint32_t RunDetachedOnHold(const std::function<void()>& work) {
  std::string hold = Setting("QUORVEL_DETACHED_HOLD");
  return built->RunDetached([&hold, &work] {
    std::ofstream(hold) << os::CurrentProcessId() << "\n";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code error;
    while (std::filesystem::exists(hold, error) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    work();
  });
}

uint32_t AmpleSpace(const char*, uint64_t* bytes) {
  *bytes = uint64_t(1) << 50;
  return 0;
}

void PlaceSystemDirectory() {
  built = &os::Calls();
  placed = *built;
  placed.SystemDirectory = SystemDirectory;
  if (!Setting("QUORVEL_DETACHED")) placed.RunDetached = RunHere;
  else if (Setting("QUORVEL_DETACHED_HOLD")) placed.RunDetached = RunDetachedOnHold;
  if (Setting("QUORVEL_UNCHECKED_SPACE")) placed.FreeDiskSpace = AmpleSpace;
  os::UseCalls(&placed);
}

void PlanFaults() {
  const char* at = Setting("QUORVEL_FAULT_AT");
  const char* kind = Setting("QUORVEL_FAULT_ERROR");
  const char* count = Setting("QUORVEL_FAULT_COUNT");
  const char* trace = Setting("QUORVEL_FAULT_TRACE");
  if (!(at && kind) && !count && !trace) return;
  os::FaultPlan plan;
  if (at && kind) {
    char* end = nullptr;
    plan.at = std::strtoull(at, &end, 10);
    if (*end == ',') plan.alsoAt = std::strtoull(end + 1, nullptr, 10);
    if (!os::FaultKind(kind, &plan)) os::FaultKind("eio", &plan);
  }
  if (count) plan.countPath = count;
  if (trace) plan.tracePath = trace;
  os::UseFaultCalls(plan);
  if (count) std::atexit(os::WriteFaultCallCount);
}

struct FromEnvironment {
  FromEnvironment() {
    PlaceSystemDirectory();
    PlanFaults();
    if (Setting("QUORVEL_ONE_WRITER")) WriteBehindAlwaysInOrder();
  }
} fromEnvironment;

}  // namespace
