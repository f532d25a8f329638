#include "archive/write_behind.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "archive/worker_pool.h"
#include "base/c_errno.h"
#include "journal/journal_gate.h"
#include "log/log.h"
#include "platform/file_stream.h"

namespace {

// The bytes that pending writes may hold at once: a few hundred files ahead
// keep every writer busy, and a removal of any size stays within a small
// fixed amount of memory.
constexpr size_t kHeldBytes = size_t(16) << 20;

// Writes are handed to the pool this many at a time, with one wake: a wake
// costs the restoring thread a system call, and one worker writes a few
// small files in about the time that call takes.
constexpr size_t kWritesPerWake = 8;

// One restored file to write.
struct MemberWrite : PoolJob {
  std::string target, bytes, archive, key;
  bool keepAccess = false;
  os::FileStatus access{};
  int owner = -1;
  int error = 0;
  size_t held = 0;
  std::atomic<bool> finished{false};

  void Run() override {
    error = Write();
    std::string().swap(bytes);
    finished.store(true, std::memory_order_release);
  }

  // 0 or the error number, as the member's own write would give it.
  int Write() {
    JournalTryChange change;
    // The undo has begun: nothing may appear behind it.
    if (!change.entered()) return EINTR;
    errno = 0;
    os::Stream* out;
    if (uint32_t failed = os::StreamOpen(target.c_str(), "wb", &out))
      return errno != 0 ? errno : os::NearestErrno(failed);
    uint32_t wrote = bytes.empty() ? 0 : os::StreamWrite(out, bytes.data(), bytes.size());
    // Through the open file: its name may stand for another by now.
    uint32_t given = wrote == 0 && keepAccess ? os::SetNewFileAccess(out, access) : 0;
    // Data still buffered reaches the file at the close: a failed close
    // means the file is not complete.
    uint32_t closed = os::StreamClose(out);
    uint32_t failed = wrote != 0 ? wrote : given != 0 ? given : closed;
    return failed == 0 ? 0 : os::NearestErrno(failed);
  }
};

// The state of the writes behind, used by the restoring thread alone.
struct Behind {
  bool active = false;
  bool oneWriter = false;
  int owner = -1;
  std::deque<std::unique_ptr<MemberWrite>> pending;  // in the order handed
  std::vector<PoolJob*> unsubmitted;                 // the last of them, not yet with the pool
  std::map<std::string, int> pendingKeys;            // the pending writes of each path
  size_t held = 0;
  std::vector<WriteBehindFailure> failures;
  bool logged = false;
};

Behind behind;
// Set once, before any scope, by test programs that count calls.
bool alwaysInOrder = false;

// The path as a key that every spelling of it shares: one separator, no "."
// or empty steps, ".." taken back, and letter case folded where the system
// ignores it.
std::string PathKey(const std::string& path) {
  bool fold = os::PathsHaveDrives();
  std::vector<std::string> steps;
  std::string step, key;
  for (size_t i = 0; i <= path.size(); ++i) {
    char c = i < path.size() ? path[i] : '/';
    if (c != '/' && c != '\\') {
      step += fold ? char(std::tolower(static_cast<unsigned char>(c))) : c;
      continue;
    }
    if (step == ".." && !steps.empty()) {
      steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    step.clear();
  }
  for (const std::string& s : steps) key += "/" + s;
  return key;
}

// Records what a finished write left: its failure, and that its path and
// bytes are free.
void Settle(MemberWrite* job) {
  if (job->error != 0) {
    behind.failures.push_back({job->target, job->archive, job->error, job->owner});
  }
  auto key = behind.pendingKeys.find(job->key);
  if (key != behind.pendingKeys.end() && --key->second == 0) behind.pendingKeys.erase(key);
  behind.held -= job->held;
}

// Gives the pool the writes handed since it was last given any.
void Submit() {
  if (behind.unsubmitted.empty()) return;
  PoolSubmit(behind.unsubmitted, 1);
  behind.unsubmitted.clear();
}

// Waits for the oldest pending write and settles it.
void FinishOldest() {
  Submit();
  std::unique_ptr<MemberWrite> job = std::move(behind.pending.front());
  behind.pending.pop_front();
  PoolFinish(job.get());
  Settle(job.get());
}

// Settles the writes at the front that have finished, without waiting.
void Reap() {
  while (!behind.pending.empty() &&
         behind.pending.front()->finished.load(std::memory_order_acquire)) {
    FinishOldest();
  }
}

}  // namespace

WriteBehindScope::WriteBehindScope(bool enabled, int writers) {
  behind = Behind();
  // On one core there is no worker: each write is made as it is handed.
  behind.active = enabled;
  behind.oneWriter = writers == WRITERS_ONE || alwaysInOrder || PoolWorkerCount() == 0;
}

void WriteBehindAlwaysInOrder() { alwaysInOrder = true; }

WriteBehindScope::~WriteBehindScope() {
  WriteBehindAwaitAll();
  behind.active = false;
}

bool WriteBehindActive() { return behind.active; }

void WriteBehindSetOwner(int owner) {
  // A component's last few writes go before the next component begins.
  Submit();
  behind.owner = owner;
}

void WriteBehindHand(const std::string& target, std::string bytes, bool keepAccess,
                     const os::FileStatus& access, const std::string& archive) {
  auto job = std::make_unique<MemberWrite>();
  job->target = target;
  job->held = bytes.size();
  job->bytes = std::move(bytes);
  job->archive = archive;
  job->keepAccess = keepAccess;
  job->access = access;
  job->owner = behind.owner;
  if (behind.oneWriter) {
    job->Run();
    Settle(job.get());
    return;
  }
  Reap();
  while (!behind.pending.empty() && behind.held + job->held > kHeldBytes) FinishOldest();
  job->key = PathKey(target);
  behind.pendingKeys[job->key]++;
  behind.held += job->held;
  behind.pending.push_back(std::move(job));
  behind.unsubmitted.push_back(behind.pending.back().get());
  if (behind.unsubmitted.size() >= kWritesPerWake) Submit();
}

void WriteBehindAwait(const std::vector<std::string>& paths) {
  if (behind.pending.empty()) return;
  Reap();
  for (const std::string& path : paths) {
    std::string key = PathKey(path);
    while (behind.pendingKeys.count(key)) FinishOldest();
  }
}

void WriteBehindAwaitAll() {
  while (!behind.pending.empty()) FinishOldest();
}

bool WriteBehindFailed(WriteBehindFailure* failure) {
  Reap();
  if (behind.failures.empty()) return false;
  *failure = behind.failures.front();
  if (!behind.logged) {
    behind.logged = true;
    const char* text = strerror(failure->error);
    LogPrint("Failed to write to %s (error %d: %s)\n", failure->target.c_str(), failure->error,
             text);
    LogPrint("Failed to extract archive `%s' due to error %d: %s\n", failure->archive.c_str(),
             failure->error, text);
  }
  return true;
}
