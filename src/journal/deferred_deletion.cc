#include "journal/deferred_deletion.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "front/run_settings.h"
#include "journal/file_helpers.h"
#include "journal/journal_gate.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/reboot.h"

namespace {

// InstallDir/InstallOXR/locked.log; empty when there is no install directory
// to put it in (a list in the file-system root would serve nobody).
std::string LockedListPath() {
  const char* installDir = Settings.InstallDir;
  if (!installDir || !*installDir) return std::string();
  std::string path = installDir;
  if (path.back() != '\\' && path.back() != '/') path += os::PathSeparator();
  return path + "InstallOXR" + os::PathSeparator() + "locked.log";
}

}  // namespace

void DeleteNowOrAtReboot(const char* path) {
  if (!path) return;
  JournalChange change;
  LogWrite("Deleting: %s\n", path);
  uint32_t error = os::RemoveFile(path);
  if (error == os::ERROR_NONE) return;
  if (error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) {
    LogWrite("File was not found, skipping.");
    return;
  }
  LogWrite("Delete failed due to win32 error %lu\n", static_cast<unsigned long>(error));
  LogWrite("Add Registry entry to remove on reboot.\n");
  error = os::ScheduleDeleteAtReboot(path);
  if (error != os::ERROR_NONE) {
    LogWrite("Unable to update Windows Registry: %lu\n", static_cast<unsigned long>(error));
    return;
  }
  std::string list = LockedListPath();
  if (list.empty() || !LockedListAppend(list.c_str(), "Delete: %s\n", path)) {
    if (list.empty()) list = std::string("InstallOXR") + os::PathSeparator() + "locked.log";
    LogWrite("Can't append to file: %s\n", list.c_str());
  }
}

int LockedListAppend(const char* listPath, const char* format, ...) {
  if (!listPath || !*listPath) return 0;
  // The list lives until the restart that carries out what it lists.
  if (!FileExists(listPath)) os::ScheduleDeleteAtReboot(listPath);
  FILE* list = fopen(listPath, "a");
  if (!list) return 0;
  va_list args;
  va_start(args, format);
  bool written = vfprintf(list, format, args) >= 0;
  va_end(args);
  written = fflush(list) == 0 && written;
  return fclose(list) == 0 && written ? 1 : 0;
}
