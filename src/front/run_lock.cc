#include "front/run_lock.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "front/run_exit.h"
#include "front/run_settings.h"
#include "front/state_place.h"
#include "journal/anchor.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/ownership.h"
#include "platform/platform_calls.h"
#include "platform/system_log.h"

std::string RunLockPath() { return RunStatePlace().lockPath; }

std::string JournalHomeParent() { return RunStatePlace().homeParent; }

std::string JournalHomePrefix() { return RunStatePlace().homePrefix; }

namespace {

// Why the lock record at path is not the tool's own, or empty: another
// account could have written what it says.
std::string Distrust(const std::string& path) {
  os::Ownership owner{};
  uint32_t error = os::GetOwnership(path.c_str(), &owner);
  // A preview makes no missing record, nor the state directory that would
  // hold it (Windows then says the path, not the file, is missing): there is
  // no record, and nothing to trust.
  if (error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) return "";
  if (error != 0) {
    return "can't be looked at (win32 error " + std::to_string(error) + ": " +
           os::SystemErrorText(error) + ")";
  }
  if (!owner.ownerTrusted) return "is owned by " + owner.owner;
  if (owner.othersMayWrite) return "is writable by others";
  return "";
}

// The message for a lock record that is not a plain file of the tool's own.
int Refuse(const std::string& path, const std::string& reason) {
  printf("The lock record `%s' %s; it was not used and nothing was changed.\n", path.c_str(),
         reason.c_str());
  return RUN_EXIT_NOT_STARTED;
}

// How long a start waits for a run that is over and still deletes what it
// left (on Linux its detached child). Many times the deletion of the
// largest journal measured; a child that hangs still sends the start away
// with exit 8 rather than keeping it for good.
constexpr auto kWaitForSettled = std::chrono::seconds(60);

// How often the lock is tried meanwhile, and how long the wait stays silent.
constexpr uint32_t kRetryEveryMs = 20;
constexpr auto kSilentWait = std::chrono::seconds(1);

// Whether the record of the lock's holder says that its run is over: a
// settled record, or one emptied after it was seen settled (the child's
// last step). A named journal is a run at work, and an unreadable record
// tells nothing, so neither is waited for.
bool OverAsRecorded(const std::string& path, bool seenSettled) {
  AnchorState state = AnchorRead(path.c_str()).state;
  return state == ANCHOR_SETTLED || (seenSettled && state == ANCHOR_NONE);
}

// Waits, within kWaitForSettled, for a holder of the lock whose run is over
// to end, and takes the lock then: the next removal needs nothing of that
// run's leavings, and one typed right after a commit should not fail for
// them. The result of the last attempt, ERROR_LOCK_HELD when it gave up.
uint32_t AwaitRunThatIsOver(const std::string& path, bool removal) {
  if (!OverAsRecorded(path, false)) return os::ERROR_LOCK_HELD;
  auto start = std::chrono::steady_clock::now();
  bool said = false;
  for (;;) {
    os::Sleep(kRetryEveryMs);
    uint32_t error = os::LockFileExclusive(path.c_str());
    if (error != os::ERROR_LOCK_HELD || !OverAsRecorded(path, true)) return error;
    auto waited = std::chrono::steady_clock::now() - start;
    if (waited > kWaitForSettled) return error;
    if (!said && waited > kSilentWait) {
      // A listing's standard output is the names that scripts read.
      FILE* out = removal ? stdout : stderr;
      fprintf(out, "The last run on `%s' still deletes what it left; waiting for it.\n",
              Settings.ManifestPath);
      fflush(out);
      said = true;
    }
  }
}

}  // namespace

int TakeRunLock(bool removal, bool* held) {
  std::string path = RunLockPath();
  *held = false;
  if (path.empty()) {
    // A listing changes nothing, so it goes on without the lock, and without
    // finishing another run's undo.
    if (!removal) return 0;
    printf("No safe place for the lock of `%s' (%s); nothing will be removed.\n",
           Settings.ManifestPath, RunStatePlace().problem.c_str());
    return RUN_EXIT_NOT_STARTED;
  }
  uint32_t error = os::LockFileExclusive(path.c_str());
  std::string holder = error == os::ERROR_LOCK_HELD ? os::LockHolder(path.c_str()) : "";
  if (error == os::ERROR_LOCK_HELD && holder.empty()) error = AwaitRunThatIsOver(path, removal);
  *held = error == 0;
  if (error == os::ERROR_LOCK_IS_LINK) return Refuse(path, "is a link");
  if (error == os::ERROR_LOCK_NOT_FILE) return Refuse(path, "is not a regular file");
  if (error == 0) {
    std::string reason = Distrust(path);
    return reason.empty() ? 0 : Refuse(path, reason);
  }
  if (error == os::ERROR_LOCK_HELD && !holder.empty()) {
    printf("The lock on `%s' is held by %s, another account; nothing was changed.\n", path.c_str(),
           holder.c_str());
    return RUN_EXIT_LOCKED;
  }
  if (error == os::ERROR_LOCK_HELD) {
    printf("Another quorvel run is working on `%s'; nothing was changed.\n", Settings.ManifestPath);
    return RUN_EXIT_LOCKED;
  }
  if (!removal) return 0;
  printf("Cannot lock `%s' due to win32 error %lu (%s); nothing will be removed.\n", path.c_str(),
         static_cast<unsigned long>(error), os::SystemErrorText(error).c_str());
  return RUN_EXIT_NOT_STARTED;
}
