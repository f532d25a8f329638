#include "front/run_lock.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "front/removal_run.h"
#include "front/run_settings.h"
#include "journal/file_helpers.h"
#include "platform/file_lock.h"

std::string RunLockPath() { return std::string(Settings.ManifestPath) + ".lock"; }

std::string ManifestDirectory() {
  std::vector<char> dir(strlen(Settings.ManifestPath) + 2);
  PathDirPart(Settings.ManifestPath, dir.data(), dir.size());
  return *dir.data() ? dir.data() : ".";
}

std::string JournalHomePrefix() {
  const char* name = Settings.ManifestPath;
  for (const char* p = name; *p; ++p) {
    if (IsSeparator(*p)) name = p + 1;
  }
  return std::string(name) + ".journal.";
}

int TakeRunLock(bool removal, bool* held) {
  std::string path = RunLockPath();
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
