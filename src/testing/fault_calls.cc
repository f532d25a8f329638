#include "testing/fault_calls.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/c_file.h"

namespace os {
namespace {

constexpr uint32_t ERROR_ACCESS = 5;        // ERROR_ACCESS_DENIED
constexpr uint32_t ERROR_DISK_FULL = 112;   // ERROR_DISK_FULL
constexpr uint32_t ERROR_IO_DEVICE = 1117;  // ERROR_IO_DEVICE

// Set before the calls it covers start, on any thread. Made at first use,
// so that a test program may put the wrapper in place before main runs.
struct Wrapper {
  // The table in use before the wrapper; null until UseFaultCalls has run, so Inner must not be
  // called earlier.
  const PlatformCalls* inner = nullptr;
  // A copy of inner with the functions below put in. Its address also tells UseFaultCalls whether
  // the wrapper is already installed.
  PlatformCalls faulty{};
  FaultPlan plan;
};

Wrapper& The() {
  static Wrapper wrapper;
  return wrapper;
}

const PlatformCalls& Inner() { return *The().inner; }

// Numbers the calls that reach Enter, whether or not they match the plan.
std::atomic<uint64_t> counted{0};
std::atomic<uint64_t> matched{0};  // the calls that count towards the plan's at

// An empty operation or path in the plan matches anything. A path is compared as plain text, so
// another spelling of the same file does not match, and a null path matches only a plan without
// one.
bool Matches(const FaultPlan& plan, const char* operation, const char* path) {
  if (!plan.operation.empty() && plan.operation != operation) return false;
  return plan.path.empty() || (path && plan.path == path);
}

// Writes through the C runtime directly: the wrapper's own bookkeeping is
// never counted, and never failed.
void WriteRaw(const std::string& path, const char* mode, const std::string& text) {
  // Opened and closed for each text, so that a trace line is already out of the C buffers when a
  // planned crash ends the process. A file that can't be opened is passed over and the call under
  // test goes on.
  if (FILE* file = fopen(path.c_str(), mode)) {
    fputs(text.c_str(), file);
    fclose(file);
  }
}

// The lock keeps lines whole, but the number is taken before it, so lines from several threads can
// appear out of order. A line reads like "7 rename a/b".
void Trace(uint64_t number, const char* operation, const char* path) {
  static std::mutex traceLock;
  std::lock_guard<std::mutex> hold(traceLock);
  // Room for a 20-digit number and an operation name of up to 41 characters; the path is added
  // outside this buffer, so its length is not limited.
  char head[64];
  snprintf(head, sizeof head, "%llu %s ", static_cast<unsigned long long>(number), operation);
  WriteRaw(The().plan.tracePath, "a", std::string(head) + (path ? path : "") + "\n");
}

// Counts one call of operation on path; 0 to go on, else the error the call
// fails with (errno set to match). Never returns at a planned crash: the
// process ends as at a power loss, with no handler, destructor or flush.
uint32_t Enter(const char* operation, const char* path) {
  const FaultPlan& plan = The().plan;
  // The atomic increment gives concurrent calls different numbers, starting at 1.
  uint64_t number = ++counted;
  // Traced before the plan is applied, so the call that fails or crashes is in the trace too.
  if (!plan.tracePath.empty()) Trace(number, operation, path);
  // With both positions 0 the plan only counts and traces.
  if ((plan.at == 0 && plan.alsoAt == 0) || !Matches(plan, operation, path)) return 0;
  uint64_t match = ++matched;
  // Positions count matching calls only: with operation "write", at 2 and alsoAt 5, the second and
  // fifth writes fail whatever other calls come between. Matches start at 1, so a position left at
  // 0 is never reached.
  if (match != plan.at && match != plan.alsoAt) return 0;
  if (plan.crash) {
    // Has to come first, since _Exit runs no exit handler that could still write the count.
    WriteFaultCallCount();
    std::_Exit(FAULT_CRASH_EXIT);
  }
  errno = plan.errnoValue;
  // A plan whose error is 0 lets the call go on, as the wrappers take 0 for no failure.
  return plan.error;
}

// The wrapper of each faulted call that fails in one of the usual ways.
namespace faulty {

#define PLATFORM_CALL(name, result, params, args, effect, fault, trace, path) \
  FAULTY_##fault(name, result, params, args, trace, path)
#define FAULTY_OUT(...)
#define FAULTY_OWN(...)
#define FAULTY_PLAIN(name, result, params, args, trace, path) \
  result name params {                                        \
    if (uint32_t error = Enter(trace, path)) return error;    \
    return Inner().name args;                                 \
  }
#define FAULTY_BOOL_ERROR(name, result, params, args, trace, path) \
  result name params {                                             \
    if ((*error = Enter(trace, path)) != 0) return false;          \
    return Inner().name args;                                      \
  }
#define FAULTY_REGISTRY(name, result, params, args, trace, path)              \
  result name params {                                                        \
    if (uint32_t error = Enter(trace, path)) return {error, REGISTRY_AT_KEY}; \
    return Inner().name args;                                                 \
  }
#include "platform/calls.def"

// The calls whose failure clears an out-parameter, or fails otherwise than
// with an error returned.
uint32_t CheckDirectoryTrust(const char* path, TrustUse use, std::string* problem) {
  problem->clear();
  if (uint32_t error = Enter("trust", path)) return error;
  return Inner().CheckDirectoryTrust(path, use, problem);
}
// A failed copy copies nothing: the caller copies the region its own way.
int64_t CopyFileRegionInSystem(Stream* from, int64_t offset, Stream* to, int64_t size) {
  if (!from || !to || offset < 0 || size <= 0) return 0;
  if (Enter("copy", PathOf(to)) != 0) return 0;
  return Inner().CopyFileRegionInSystem(from, offset, to, size);
}
uint32_t StreamOpen(const char* path, const char* mode, Stream** stream) {
  *stream = nullptr;
  if (uint32_t error = Enter("open", path)) return error;
  return Inner().StreamOpen(path, mode, stream);
}
uint32_t StreamOpenLog(const char* path, Stream** stream) {
  *stream = nullptr;
  if (uint32_t error = Enter("open", path)) return error;
  return Inner().StreamOpenLog(path, stream);
}
uint32_t StreamOpenStandardInput(Stream** stream) {
  *stream = nullptr;
  if (uint32_t error = Enter("open", "(standard input)")) return error;
  return Inner().StreamOpenStandardInput(stream);
}
uint32_t StreamRead(Stream* stream, void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (uint32_t error = Enter("read", PathOf(stream))) return error;
  return Inner().StreamRead(stream, buffer, size, got);
}
// The stream is closed whatever the plan says, so a failed close leaks nothing.
uint32_t StreamClose(Stream* stream) {
  if (!stream) return Inner().StreamClose(stream);
  uint32_t error = Enter("close", PathOf(stream));
  uint32_t closed = Inner().StreamClose(stream);
  return error ? error : closed;
}
// A child's calls would go on counting in a second process, out of the one
// order the loops number them by: the work runs here, at once, call by
// call, as a child that the crash ends with its run.
uint32_t RunDetached(const std::function<void()>& work) {
  if (uint32_t error = Enter("detach", nullptr)) return error;
  work();
  return 0;
}
bool StartProcess(const char* commandLine, const char* directory, uint32_t* pid, uint32_t* error) {
  *pid = 0;
  if ((*error = Enter("start", commandLine)) != 0) return false;
  return Inner().StartProcess(commandLine, directory, pid, error);
}

}  // namespace faulty

// Every faulted call goes through its wrapper; the calls that stay out keep
// the wrapped table's entries.
void Wrap(PlatformCalls* calls) {
#define PLATFORM_CALL(name, result, params, args, effect, fault, ...) WRAP_##fault(name)
#define WRAP_OUT(name)
#define WRAP_OWN(name) calls->name = faulty::name;
#define WRAP_PLAIN(name) calls->name = faulty::name;
#define WRAP_BOOL_ERROR(name) calls->name = faulty::name;
#define WRAP_REGISTRY(name) calls->name = faulty::name;
#include "platform/calls.def"
}

}  // namespace

// Changes only the fields its kind needs and returns false for an unknown kind, leaving the plan
// as it was. "enospc" sets error 112 and errno ENOSPC. A crash set earlier is not cleared by a
// later error kind, and Enter looks at crash first.
bool FaultKind(const char* kind, FaultPlan* plan) {
  struct Kind {
    const char* name;
    uint32_t error;
    int errnoValue;
  };
  static const Kind kinds[] = {{"eio", ERROR_IO_DEVICE, EIO},
                               {"enospc", ERROR_DISK_FULL, ENOSPC},
                               {"eacces", ERROR_ACCESS, EACCES}};
  if (strcmp(kind, "crash") == 0) {
    plan->crash = true;
    return true;
  }
  for (const Kind& known : kinds) {
    if (strcmp(kind, known.name) != 0) continue;
    plan->error = known.error;
    plan->errnoValue = known.errnoValue;
    return true;
  }
  return false;
}

// Returns the table to put back later. The counters start again from 0 with each new plan.
const PlatformCalls* UseFaultCalls(const FaultPlan& plan) {
  Wrapper& wrapper = The();
  wrapper.plan = plan;
  counted.store(0);
  matched.store(0);
  // Already installed, so only the plan and counters change. Wrapping again would make the wrapper
  // its own inner table, and each call would recurse without end.
  if (&Calls() == &wrapper.faulty) return &wrapper.faulty;
  wrapper.inner = &Calls();
  wrapper.faulty = *wrapper.inner;
  Wrap(&wrapper.faulty);
  // Comes last, so that no call can go through a table that is only partly filled.
  return UseCalls(&wrapper.faulty);
}

// Includes the calls that did not match the plan.
uint64_t FaultCallCount() { return counted.load(); }

void WriteFaultCallCount() {
  const FaultPlan& plan = The().plan;
  if (plan.countPath.empty()) return;
  // Replaces the file's content, so it holds the latest count alone.
  WriteRaw(plan.countPath, "w", std::to_string(counted.load()) + "\n");
}

// The old plan is saved in the initializer, before UseFaultCalls overwrites it.
ScopedFaultCalls::ScopedFaultCalls(const FaultPlan& plan) : previousPlan_(The().plan) {
  previous_ = UseFaultCalls(plan);
}

// In a nested scope previous_ is the wrapper itself, so the outer plan takes effect again and the
// wrapper stays installed. The counters are not reset, so the count can still be read afterwards.
ScopedFaultCalls::~ScopedFaultCalls() {
  The().plan = previousPlan_;
  UseCalls(previous_);
}

}  // namespace os
