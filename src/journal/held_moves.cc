#include "journal/held_moves.h"

#include "journal/file_helpers.h"
#include "journal/held_files.h"
#include "journal/journal_state.h"
#include "journal/journal_undo.h"
#include "platform/files.h"
#include "platform/reboot.h"

namespace {

// Deletes a file left in the journal, or, when a running program holds it,
// moves it out to a place that outlives the run's temporary directory,
// where the restart deletes it. 1 when deleted, 2 when scheduled (the new
// name in *scheduled), else 0.
int ScheduleOne(const std::string& backup, const std::string& path, std::string* scheduled) {
  uint32_t error = os::RemoveFile(backup.c_str());
  // A read-only file is deleted too: only a program holding it stops that.
  if (error == os::ERROR_DENIED && os::MakeWritable(backup.c_str()) == os::ERROR_NONE) {
    error = os::RemoveFile(backup.c_str());
  }
  if (error == os::ERROR_NONE) return 1;
  if (error != os::ERROR_DENIED && error != os::ERROR_SHARING) return 0;
  std::string aside = FreeHeldAside(path);
  if (aside.empty() || os::RenamePath(backup.c_str(), aside.c_str()) != os::ERROR_NONE) {
    JournalLog("Journal: Can't move the held %s out of the journal", backup.c_str());
    return 0;
  }
  error = os::ScheduleDeleteAtReboot(aside.c_str());
  if (error != os::ERROR_NONE) {
    JournalLog("Journal: Can't schedule %s for the restart (error %lu)", aside.c_str(),
               static_cast<unsigned long>(error));
    return 0;
  }
  JournalLog("Journal: %s is held; the restart deletes it as %s", path.c_str(), aside.c_str());
  *scheduled = aside;
  return 2;
}

}  // namespace

bool ScheduleHeldMoves(const std::string& dir, const std::vector<JournalRecord>& records,
                       std::vector<std::string>* scheduled) {
  int handled = 0;
  for (const JournalRecord& record : records) {
    std::string backup;
    if (record.kind != RECORD_MOVED || !JournalMovedPath(dir, record.second, &backup) ||
        !IsRegularFile(backup.c_str()))
      continue;
    std::string aside;
    int done = ScheduleOne(backup, record.path, &aside);
    if (done == 2) {
      NoteHeldDelete(aside);
      scheduled->push_back(aside);
    }
    handled = done > handled ? done : handled;
  }
  return handled > 0;
}
