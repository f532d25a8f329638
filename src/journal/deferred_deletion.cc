#include "journal/deferred_deletion.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "base/c_errno.h"
#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "journal/journal_gate.h"
#include "log/log.h"
#include "log/run_report.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/platform_calls.h"
#include "platform/reboot.h"

namespace {

// InstallDir/InstallOXR/locked.log; empty when there is no install directory
// to put it in (a list in the file-system root would serve nobody).
std::string LockedListPath(const char* installDir) {
  if (!installDir || !*installDir) return std::string();
  std::string path = installDir;
  if (path.back() != '\\' && path.back() != '/') path += os::PathSeparator();
  return path + "InstallOXR" + os::PathSeparator() + "locked.log";
}

// The text that format and args make, whatever its length.
std::string FormatV(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  std::string text(length > 0 ? size_t(length) : 0, '\0');
  if (length > 0) vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// True when the delete that failed with error may wait for the next restart:
// a file that a running program holds, or a directory, which the system
// removes at the restart when it is empty by then. Any other failure (a
// read-only file, a full disk, a denied access) would only come back at the
// restart, and the file would stay meanwhile unnoticed.
bool MayWaitForRestart(const char* path, uint32_t error) {
  if (error == os::ERROR_SHARING) return true;
  return error == os::ERROR_DENIED && IsDirectory(path);
}

}  // namespace

namespace {

// The preview's foresight of what the commit moves out of the journal and
// leaves for the restart (see held_moves): a file the journal took while a
// program holds it. Each path once.
std::set<std::string>& ForeseenHeldMoves() {
  static std::set<std::string> foreseen;
  return foreseen;
}

void ForeseeHeldMove(const char* path, const char* installDir) {
  if (os::DeleteObstacle(path) != os::ERROR_SHARING || !ForeseenHeldMoves().insert(path).second)
    return;
  std::string aside = std::string(path) + "X";
  NoteRestartWork();
  ReportRestartOperation(aside, nullptr);
  ListDeleteAtRestart(aside.c_str(), installDir);
}

}  // namespace

int DeleteNowOrAtReboot(const char* path, const char* installDir, bool preview) {
  if (!path) return 0;
  JournalChange change;
  LogStepWrite("Would delete `%s'.\n", "Deleting: %s\n", path);
  // A file the journal may take whole is deleted by that move, now or when
  // it was first recorded; the log says so rather than finding it gone.
  errno = 0;
  int moved = JournalMoveAside(path);
  if (moved < 0) {
    // Held without sharing, the file could be neither saved nor deleted.
    int failure = errno != 0 ? errno : EIO;
    LogPrint("Failed to delete %s (error %d: %s)\n", path, failure, strerror(failure));
    return 0;
  }
  if (moved > 0) {
    LogWrite("Saved in the journal, which keeps it until the run ends.\n");
    if (preview) ForeseeHeldMove(path, installDir);
    return 1;
  }
  bool savedBefore = JournalSavedBefore();
  uint32_t error = os::RemoveFile(path);
  // A read-only file of the installation goes too: the journal has saved it
  // with its attributes, and the undo puts them back.
  if (error == os::ERROR_DENIED && IsRegularFile(path) && os::MakeWritable(path) == 0) {
    error = os::RemoveFile(path);
  }
  // A directory goes at once when it is empty and nothing holds it. One that
  // is not empty stays: the restart could not delete it either, and asking
  // every host for one would be for nothing. Only one in use waits.
  if (error == os::ERROR_DENIED && IsDirectory(path)) {
    error = os::RemoveEmptyDirectory(path);
    if (error == os::ERROR_NONE) return 1;
    if (error == os::ERROR_NONEMPTY) {
      LogWrite("Directory `%s' is not empty; it stays.\n", path);
      return 1;
    }
  }
  if (error == os::ERROR_NONE) return 1;
  if (error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) {
    // Gone because the journal took it when it was first written.
    LogWrite(savedBefore ? "Saved in the journal, which keeps it until the run ends.\n"
                         : "File was not found, skipping.\n");
    return 1;
  }
  // What the run wrote where it moved a held file away is new: nothing holds it.
  if (preview && error == os::ERROR_SHARING && ForeseenHeldMoves().count(path)) return 1;
  LogWrite("Delete failed due to win32 error %lu\n", static_cast<unsigned long>(error));
  if (!MayWaitForRestart(path, error)) {
    LogPrint("Cannot delete `%s' (win32 error %lu: %s).\n", path, static_cast<unsigned long>(error),
             os::ErrorText(error));
    return 0;
  }
  LogStepWrite("Would delete it at the next restart instead.\n",
               "Add Registry entry to remove on reboot.\n");
  // Recorded first, so that an undo takes the delete back.
  if (!JournalRememberScheduled(path, nullptr)) return 0;
  error = os::ScheduleDeleteAtReboot(path);
  if (error != os::ERROR_NONE) {
    LogWrite("Unable to update Windows Registry: %lu\n", static_cast<unsigned long>(error));
    return 0;
  }
  NoteRestartWork();
  ReportRestartOperation(path, nullptr);
  ListDeleteAtRestart(path, installDir);
  return 1;
}

void ListDeleteAtRestart(const char* path, const char* installDir) {
  std::string list = LockedListPath(installDir);
  if (list.empty() || !LockedListAppend(list.c_str(), "Delete: %s\n", path)) {
    if (list.empty()) list = std::string("InstallOXR") + os::PathSeparator() + "locked.log";
    LogWrite("Can't append to file: %s\n", list.c_str());
  }
}

namespace {
bool restartWork = false;
}  // namespace

void NoteRestartWork() { restartWork = true; }

bool RestartWorkLeft() { return restartWork; }

int LockedListAppend(const char* listPath, const char* format, ...) {
  if (!listPath || !*listPath) return 0;
  // The list is part of the installation: an undo takes the lines back. It
  // lives until the restart that carries out what it lists.
  if (!JournalRemember(listPath)) return 0;
  // Scheduled once: a preview, which writes no list, must not foresee it twice.
  static std::set<std::string> scheduled;
  if (!FileExists(listPath) && scheduled.insert(listPath).second) {
    if (!JournalRememberScheduled(listPath, nullptr) || os::ScheduleDeleteAtReboot(listPath) != 0)
      return 0;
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
  written = os::StreamFlush(list, false) == 0 && written;
  return os::StreamClose(list) == 0 && written ? 1 : 0;
}
