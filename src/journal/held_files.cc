/*
 * Leaves to the next restart what can't be done to a file that a program holds. A caller picks a
 * free aside name, schedules the work, notes it for the run's report and lists it in locked.log.
 * Scheduling goes through the journal first, and nothing is scheduled that the journal could not
 * record. The list gets the same treatment when it is first written. One process-wide state
 * remembers whether work is left and which lists are scheduled.
 */
#include "journal/held_files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <set>

#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "log/log.h"
#include "log/run_report.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/reboot.h"

namespace {

// What the run's held files have left for the next restart.
struct HeldFilesState {
  // Set by NoteRestartWork and not cleared again here.
  bool restartWork = false;
  // The locked-file lists scheduled for deletion: a preview, which writes no
  // list, must not foresee one twice.
  std::set<std::string> listsScheduled;
};

HeldFilesState& Held() {
  static HeldFilesState state;
  return state;
}

// The text that format and args make, whatever its length.
std::string FormatV(const char* format, va_list args) {
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  std::string text(length > 0 ? size_t(length) : 0, '\0');
  if (length > 0) vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace

std::string HeldAsideName(const std::string& path, int n) {
  return path + std::string(size_t(n > 0 ? n : 0), 'X');
}

// With a.dllX taken, a.dll gets a.dllXX. The name is not reserved, so it should be used at once.
std::string FreeHeldAside(const std::string& path) {
  for (int n = 1; n <= HELD_ASIDE_NAMES; n++) {
    std::string aside = HeldAsideName(path, n);
    if (!PathExists(aside.c_str())) return aside;
  }
  return "";
}

std::string LockedListPath(const char* installDir) {
  if (!installDir || !*installDir) return std::string();
  std::string path = installDir;
  if (path.back() != '\\' && path.back() != '/') path += os::PathSeparator();
  return path + "InstallOXR" + os::PathSeparator() + "locked.log";
}

// ERROR_DENIED can also come from the system; *recorded tells the two apart.
uint32_t ScheduleHeldDelete(const char* path, bool* recorded) {
  bool saved = JournalRememberScheduled(path, nullptr);
  if (recorded) *recorded = saved;
  return saved ? os::ScheduleDeleteAtReboot(path) : uint32_t(os::ERROR_DENIED);
}

uint32_t ScheduleHeldReplace(const char* target, const char* aside) {
  bool recorded =
      JournalRememberScheduled(target, nullptr) && JournalRememberScheduled(aside, target);
  uint32_t failure = recorded ? os::ScheduleDeleteAtReboot(target) : uint32_t(os::ERROR_DENIED);
  if (failure != 0) return failure;
  // Cleared so that a value left by an earlier call is not taken for the reason of a failed
  // rename.
  errno = 0;
  failure = os::ScheduleRenameAtReboot(aside, target);
  // Without the rename, the restart would delete target and put nothing in its place.
  if (failure != 0) os::CancelScheduledOperation(target, "");
  return failure;
}

void NoteHeldDelete(const std::string& path) {
  NoteRestartWork();
  ReportRestartOperation(path, nullptr);
}

void NoteHeldReplace(const std::string& target, const std::string& aside) {
  NoteHeldDelete(target);
  ReportRestartOperation(aside, target.c_str());
}

bool ListHeldDelete(const std::string& list, const std::string& path) {
  return LockedListAppend(list.c_str(), "Delete: %s\n", path.c_str()) == 1;
}

// Both lines go in one append, so the list is opened and written once for the pair.
bool ListHeldReplace(const std::string& list, const std::string& target, const std::string& aside) {
  return LockedListAppend(list.c_str(), "Delete: %s\nRename: %s to %s\n", target.c_str(),
                          aside.c_str(), target.c_str()) == 1;
}

void ListDeleteAtRestart(const char* path, const char* installDir) {
  std::string list = LockedListPath(installDir);
  if (list.empty() || !ListHeldDelete(list, path)) {
    // Only a name for the log message; nothing is opened under it.
    if (list.empty()) list = std::string("InstallOXR") + os::PathSeparator() + "locked.log";
    LogWrite("Can't append to file: %s\n", list.c_str());
  }
}

void NoteRestartWork() { Held().restartWork = true; }

bool RestartWorkLeft() { return Held().restartWork; }

int LockedListAppend(const char* listPath, const char* format, ...) {
  if (!listPath || !*listPath) return 0;
  // The list is part of the installation: an undo takes the lines back. It
  // lives until the restart that carries out what it lists.
  if (!JournalRemember(listPath)) return 0;
  // insert gives true only the first time, so a list that never appears on disk, as in a preview,
  // is still scheduled once.
  if (!FileExists(listPath) && Held().listsScheduled.insert(listPath).second) {
    if (ScheduleHeldDelete(listPath) != 0) return 0;
    ReportRestartOperation(listPath, nullptr);
  }
  va_list args;
  va_start(args, format);
  std::string lines = FormatV(format, args);
  va_end(args);
  os::Stream* list;
  // Never written through a link: the list lies in the installation, which
  // others may write.
  if (os::StreamOpenLog(listPath, &list) != 0) return 0;
  bool written = os::StreamWrite(list, lines.data(), lines.size()) == 0;
  // Flush and close run even after a failed write, so the stream is always released; any of the
  // three failing gives 0.
  written = os::StreamFlush(list, false) == 0 && written;
  return os::StreamClose(list) == 0 && written ? 1 : 0;
}
