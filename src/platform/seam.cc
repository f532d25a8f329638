/*
 * Numbers the platform calls of a process and makes chosen ones fail or end the process, following
 * a plan read once from the environment. SeamEnter takes the next number, writes the trace line if
 * one is wanted, and then compares the number with the plan. The counter and the withholding flag
 * are atomics shared by all threads; the flag is only stored and reported here, so acting on it is
 * up to the callers.
 */
#include "platform/seam.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace os {
namespace {

constexpr uint32_t ERROR_ACCESS = 5;        // ERROR_ACCESS_DENIED
constexpr uint32_t ERROR_DISK_FULL = 112;   // ERROR_DISK_FULL
constexpr uint32_t ERROR_IO_DEVICE = 1117;  // ERROR_IO_DEVICE

// Ends the process the way the system would end it at a power loss: no
// handler, no destructor, no buffered output.
constexpr int CRASH_EXIT = 86;

struct Plan {
  uint64_t at[2] = {0, 0};  // the calls that fail; 0: none
  bool crash = false;
  uint32_t error = 0;
  int errnoValue = 0;
  const char* countPath = nullptr;
  const char* tracePath = nullptr;
};

// Writes text through the C runtime directly: the seam's own bookkeeping is
// never counted, and never failed.
void AppendRaw(const char* path, const char* text) {
  if (FILE* file = fopen(path, "a")) {
    fputs(text, file);
    fclose(file);
  }
}

std::atomic<uint64_t> calls{0};
std::atomic<bool> withholding{false};

// Reads the variable again, which ReadPlan has found set and not empty before this can run.
// Opening with "w" replaces an earlier count.
void WriteCount() {
  char text[32];
  snprintf(text, sizeof text, "%llu\n", static_cast<unsigned long long>(calls.load()));
  if (FILE* file = fopen(getenv("QUORVEL_FAULT_COUNT"), "w")) {
    fputs(text, file);
    fclose(file);
  }
}

Plan ReadPlan() {
  Plan plan;
  const char* at = getenv("QUORVEL_FAULT_AT");
  const char* kind = getenv("QUORVEL_FAULT_ERROR");
  // Both variables are needed; with one alone no call fails. "5,9" gives at = {5, 9}, while "5"
  // leaves at[1] at 0, which matches nothing because the numbers start at 1.
  if (at && kind) {
    char* end = nullptr;
    plan.at[0] = strtoull(at, &end, 10);
    if (*end == ',') plan.at[1] = strtoull(end + 1, nullptr, 10);
    if (strcmp(kind, "crash") == 0) {
      plan.crash = true;
    } else if (strcmp(kind, "enospc") == 0) {
      plan.error = ERROR_DISK_FULL, plan.errnoValue = ENOSPC;
    } else if (strcmp(kind, "eacces") == 0) {
      plan.error = ERROR_ACCESS, plan.errnoValue = EACCES;
    } else {
      plan.error = ERROR_IO_DEVICE, plan.errnoValue = EIO;
    }
  }
  const char* count = getenv("QUORVEL_FAULT_COUNT");
  if (count && *count) {
    plan.countPath = count;
    atexit(WriteCount);
  }
  const char* trace = getenv("QUORVEL_FAULT_TRACE");
  if (trace && *trace) plan.tracePath = trace;
  return plan;
}

const Plan& ThePlan() {
  // Initialized once, at the first counted call, even with several threads; later changes to the
  // environment do not alter the plan.
  static const Plan plan = ReadPlan();
  return plan;
}

void Trace(const Plan& plan, uint64_t number, const char* operation, const char* path) {
  static std::mutex traceLock;
  // The lock keeps lines whole, but threads may reach it in another order than that of their
  // numbers.
  std::lock_guard<std::mutex> hold(traceLock);
  char head[64];
  snprintf(head, sizeof head, "%llu %s ", static_cast<unsigned long long>(number), operation);
  std::string line = std::string(head) + (path ? path : "") + "\n";
  AppendRaw(plan.tracePath, line.c_str());
}

}  // namespace

uint32_t SeamEnter(const char* operation, const char* path) {
  const Plan& plan = ThePlan();
  uint64_t number = ++calls;
  if (plan.tracePath) Trace(plan, number, operation, path);
  if (number != plan.at[0] && number != plan.at[1]) return 0;
  if (plan.crash) {
    // _Exit skips atexit handlers, so the count has to be written here.
    if (plan.countPath) WriteCount();
    std::_Exit(CRASH_EXIT);
  }
  errno = plan.errnoValue;
  return plan.error;
}

uint64_t SeamCalls() { return calls.load(); }

void SeamWithholdChanges() { withholding.store(true); }

void SeamResumeChanges() { withholding.store(false); }

bool SeamWithholding() { return withholding.load(); }

}  // namespace os
