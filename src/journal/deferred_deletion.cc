#include "journal/deferred_deletion.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "base/c_errno.h"
#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "journal/journal_gate.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/platform_calls.h"

namespace {

// True when the delete that failed with error may wait for the next restart:
// a file that a running program holds, or a directory, which the system
// removes at the restart when it is empty by then. Any other failure (a
// read-only file, a full disk, a denied access) would only come back at the
// restart, and the file would stay meanwhile unnoticed.
bool MayWaitForRestart(const char* path, uint32_t error) {
  if (error == os::ERROR_SHARING) return true;
  return error == os::ERROR_DENIED && IsDirectory(path);
}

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
  std::string aside = HeldAsideName(path, 1);
  NoteHeldDelete(aside);
  ListDeleteAtRestart(aside.c_str(), installDir);
}

// Saves path whole in the journal when the journal takes it: 1 when it did,
// and path is gone; 0 when it is still there to delete; -1 after the failure's
// line when a program holds it without sharing.
int MoveIntoJournal(const char* path, const char* installDir, bool preview) {
  errno = 0;
  int moved = JournalMoveAside(path);
  if (moved < 0) {
    // Held without sharing, the file could be neither saved nor deleted.
    int failure = errno != 0 ? errno : EIO;
    LogPrint("Failed to delete %s (error %d: %s)\n", path, failure, strerror(failure));
    return -1;
  }
  if (moved == 0) return 0;
  LogWrite("Saved in the journal, which keeps it until the run ends.\n");
  if (preview) ForeseeHeldMove(path, installDir);
  return 1;
}

// Deletes path now, a read-only file and an empty directory too; 0 or the
// win32 error, ERROR_NONE also for a directory that is not empty (it stays).
uint32_t RemoveNow(const char* path) {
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
    if (error == os::ERROR_NONEMPTY) {
      LogWrite("Directory `%s' is not empty; it stays.\n", path);
      return os::ERROR_NONE;
    }
  }
  return error;
}

// Leaves path, which a program holds, for the next restart to delete. 1, or
// 0 when it could not be recorded or scheduled.
int DeleteAtRestart(const char* path, const char* installDir) {
  LogStepWrite("Would delete it at the next restart instead.\n",
               "Add Registry entry to remove on reboot.\n");
  bool recorded = false;
  uint32_t error = ScheduleHeldDelete(path, &recorded);
  if (!recorded) return 0;
  if (error != os::ERROR_NONE) {
    LogWrite("Unable to update Windows Registry: %lu\n", static_cast<unsigned long>(error));
    return 0;
  }
  NoteHeldDelete(path);
  ListDeleteAtRestart(path, installDir);
  return 1;
}

}  // namespace

int DeleteNowOrAtReboot(const char* path, const char* installDir, bool preview) {
  if (!path) return 0;
  JournalChange change;
  LogStepWrite("Would delete `%s'.\n", "Deleting: %s\n", path);
  // A file the journal may take whole is deleted by that move, now or when
  // it was first recorded; the log says so rather than finding it gone.
  int moved = MoveIntoJournal(path, installDir, preview);
  if (moved != 0) return moved > 0 ? 1 : 0;
  bool savedBefore = JournalSavedBefore();
  uint32_t error = RemoveNow(path);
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
  // Recorded first, so that an undo takes the delete back.
  return DeleteAtRestart(path, installDir);
}
