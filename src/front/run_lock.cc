#include "front/run_lock.h"

#include <cstdio>

#include "front/removal_run.h"
#include "front/run_settings.h"
#include "front/state_place.h"
#include "platform/file_lock.h"

std::string RunLockPath() { return RunStatePlace().lockPath; }

std::string JournalHomeParent() { return RunStatePlace().homeParent; }

std::string JournalHomePrefix() { return RunStatePlace().homePrefix; }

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
  *held = error == 0;
  if (error == 0) return 0;
  if (error == os::ERROR_LOCK_HELD) {
    printf("Another quorvel run is working on `%s'; nothing was changed.\n", Settings.ManifestPath);
    return RUN_EXIT_LOCKED;
  }
  if (!removal) return 0;
  printf("Cannot lock `%s' due to win32 error %lu; nothing will be removed.\n", path.c_str(),
         static_cast<unsigned long>(error));
  return RUN_EXIT_NOT_STARTED;
}
