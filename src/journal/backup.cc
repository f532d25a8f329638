#include <set>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "journal/backup.h"
#include "journal/file_helpers.h"
#include "journal/journal_gate.h"
#include "journal/journal_state.h"
#include "journal/journal_undo.h"
#include "log/log.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/reboot.h"

// Saved copies and moves: what the journal keeps of each file before the
// run writes over it or deletes it.
namespace {

struct Backups {
  // Directories of the backup trees made so far: asked and made once a run.
  std::set<std::string> dirs;
  int moves = 0;  // files recorded as moving, which names their places
};

Backups backups;

// The entry of the file at key as one recorded as moving, or null.
MovingFile* MovingOf(const std::string& key) {
  auto found = TheJournal.known.find(key);
  return found == TheJournal.known.end() ? nullptr : &found->second.moving;
}

// Makes the directories of a backup path below the journal directory, which
// exists; nothing above it is ever asked or made.
bool MakeBackupDirs(const std::string& backup) {
  for (const std::string& dir : JournalParentDirs(backup)) {
    if (dir.size() <= TheJournal.dir.size() || backups.dirs.count(dir)) continue;
    uint32_t error = os::MakeDirectory(dir.c_str());
    if (error != os::ERROR_NONE && error != os::ERROR_EXISTS) return false;
    backups.dirs.insert(dir);
  }
  return true;
}

// Copies an existing file into its backup place with its mode and time;
// with durable, also waits until the copy is on stable storage. A copy that
// fails part-way is removed at once: no record names it, and nothing is
// ever put back from it.
bool CopyToBackup(const std::string& path, const os::FileStatus& status, const std::string& backup,
                  bool durable) {
  if (!MakeBackupDirs(backup)) return false;
  // The mode and time go on before the flush, which covers them too.
  bool copied = FileCopy(path.c_str(), backup.c_str(), &status) == 1 &&
                (!durable || JournalSyncFile(backup));
  if (copied && durable) {
    std::vector<char> parent(backup.size() + 1);
    copied = PathDirPart(backup.c_str(), parent.data(), parent.size()) > 0 &&
             os::SyncDirectory(parent.data()) == os::ERROR_NONE;
  }
  if (!copied) {
    JournalLog("Journal: Backup of %s failed; removing partial file %s\n", path.c_str(),
               backup.c_str());
    os::RemoveFile(backup.c_str());
  }
  return copied;
}

// How many moved files share one sub-directory of the journal: one flat
// directory of every deleted file would grow to tens of thousands of
// entries, and each name added or looked up there costs more as it grows.
constexpr int kMovesPerDir = 1000;

// The name in the journal of the number-th file recorded as moving there:
// a name of its own, so that a file that moves needs no copy of the
// installation's directories around it, in a sub-directory it shares with
// the kMovesPerDir files recorded around it.
std::string MoveName(int number) {
  return "moves" + std::to_string((number - 1) / kMovesPerDir + 1) + os::PathSeparator() +
         std::to_string(number);
}

// What one path needs before it may change: a saved copy, a new-file
// record, or nothing (recorded before). The caller makes it all durable.
struct Pending {
  std::string path;
  char kind;                // RECORD_SAVED, RECORD_MOVED, RECORD_NEW_FILE or RECORD_NEW_DIR
  std::string second = "";  // a moving file's name in the journal
  int number = 0;           // and its number, which names it
};

// A path the run scheduled for deletion at the restart is about to be
// written again: the delete is taken back, or the new content would go at
// the restart. False when it can't be taken back.
bool KeepFromTheRestart(const std::string& path) {
  auto scheduled = TheJournal.scheduledDeletes.find(JournalKeyOf(path));
  if (scheduled == TheJournal.scheduledDeletes.end()) return true;
  uint32_t error = os::CancelScheduledOperation(path.c_str(), "");
  if (error != os::ERROR_NONE && error != os::ERROR_NOT_SCHEDULED) {
    JournalLog("Journal: Can't take back the restart's delete of %s\n", path.c_str());
    return false;
  }
  JournalLog("Journal: Took back the restart's delete of %s\n", path.c_str());
  TheJournal.scheduledDeletes.erase(scheduled);
  return true;
}

// Adds a new-directory record for every missing directory above path that
// no record names yet; false when one can't be looked at.
bool PrepareMissingDirs(const std::string& path, std::vector<Pending>* pending) {
  for (const std::string& dir : JournalParentDirs(path)) {
    std::string key = JournalKeyOf(dir);
    if (TheJournal.existingDirs.count(key) || JournalKnownKind(key)) continue;
    bool listed = false;
    for (const Pending& p : *pending)
      listed = listed || (p.kind == RECORD_NEW_DIR && p.path == dir);
    if (listed) continue;
    os::FileStatus status{};
    uint32_t error = os::GetFileStatus(dir.c_str(), &status);
    if (error == os::ERROR_NONE && status.isDirectory) {
      TheJournal.existingDirs.insert(key);
    } else if (error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) {
      JournalLog("Journal: Adding new directory %s\n", dir.c_str());
      pending->push_back({dir, RECORD_NEW_DIR});
    } else {
      return false;
    }
  }
  return true;
}

// A file that was to move into the journal stays where it is (another
// volume, a program holding it): it is copied instead, under a passing name
// that becomes the backup's only once the copy is whole and durable. The
// undo takes a backup for the file itself; a part copy must never be one.
bool CopyAside(const std::string& path, const std::string& backup) {
  os::FileStatus status{};
  std::string passing = backup + ".part";
  if (os::GetFileStatus(path.c_str(), &status) != os::ERROR_NONE || !status.isRegular ||
      !CopyToBackup(path, status, passing, false)) {
    return false;
  }
  // The copy's content first, then its final name, then the sub-directory
  // it lies in, which the journal's directory names.
  std::vector<char> parent(backup.size() + 1);
  if (!JournalSyncFile(passing) ||
      os::RenamePath(passing.c_str(), backup.c_str()) != os::ERROR_NONE ||
      PathDirPart(backup.c_str(), parent.data(), parent.size()) == 0 ||
      os::SyncDirectory(parent.data()) != os::ERROR_NONE ||
      (TheJournal.dir != parent.data() &&
       os::SyncDirectory(TheJournal.dir.c_str()) != os::ERROR_NONE)) {
    os::RemoveFile(passing.c_str());
    JournalLog("Journal: Can't save %s before its delete", path.c_str());
    return false;
  }
  JournalLog("Journal: Copied %s into the journal", path.c_str());
  return true;
}

// A path the platform refused to reach: the administrator learns which link
// below the installation stands on its way.
void ReportLinkOnTheWay(const std::string& path) {
  std::string link;
  if (os::LinkOnPath(path.c_str(), &link) != os::ERROR_NONE) return;
  LogPrint("`%s' lies beyond the link `%s', which is not followed; refused.\n", path.c_str(),
           link.c_str());
}

bool savedBefore = false;  // the last SaveMoving found its file saved already

// Saves a file recorded as moving into the journal, unless it is saved
// already: moved whole, or copied where it can't move. 1 when moved (path is
// gone); 0 when copied, not there, saved before or not recorded so; -1 when
// it can't be saved.
int SaveMoving(const std::string& absolute) {
  MovingFile* file = MovingOf(JournalKeyOf(absolute));
  bool recorded = file && file->number > 0;
  savedBefore = recorded && file->moved;
  if (!recorded || file->moved) return 0;
  std::string backup = JournalJoin(TheJournal.dir, MoveName(file->number).c_str());
  // Without its sub-directory the rename would fail as if the file were not
  // there, and the file would be taken for one that needs no saving.
  if (!MakeBackupDirs(backup)) return -1;
  uint32_t error = os::RenamePath(absolute.c_str(), backup.c_str());
  if (error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) return 0;
  if (error != os::ERROR_NONE && !CopyAside(absolute, backup)) return -1;
  file->moved = true;
  if (error != os::ERROR_NONE) return 0;
  JournalLog("Journal: Moved %s into the journal", absolute.c_str());
  return 1;
}

// For a path recorded before, which the caller is about to write again:
// false when the save it still needs fails.
bool PrepareRecordedAgain(const std::string& absolute, char saved) {
  JournalLog("Journal: Already recorded: %s\n", absolute.c_str());
  // Recorded again: the caller is about to write it.
  if (MovingFile* file = MovingOf(JournalKeyOf(absolute))) file->vacated = false;
  // A file recorded as moving is saved by its move, which must come
  // before anything else changes it; one that is about to be deleted
  // moves with its delete.
  if (saved == RECORD_MOVED) return true;
  return SaveMoving(absolute) >= 0;
}

// For a plain file at absolute: its copy in the journal, or, when saved is
// RECORD_MOVED, the note that it will move there. False when it can't be.
bool PrepareExistingFile(const std::string& absolute, const os::FileStatus& status, bool batch,
                         char saved, std::vector<Pending>* pending) {
  JournalLog("Journal: Remembering updated file %s\n", absolute.c_str());
  std::string backup;
  if (!JournalBackupPath(TheJournal.dir, absolute, &backup)) {
    JournalLog("Journal: No place to save %s\n", absolute.c_str());
    return false;
  }
  if (saved == RECORD_MOVED) {
    ++backups.moves;
    pending->push_back({absolute, saved, MoveName(backups.moves), backups.moves});
    MovingFile& file = TheJournal.known[JournalKeyOf(absolute)].moving;
    file.hasStatus = true;
    file.status = status;
    return true;
  }
  if (!CopyToBackup(absolute, status, backup, !batch)) return false;
  pending->push_back({absolute, saved});
  return true;
}

// For a path where nothing is: a new file, with the directories a batch
// needs for it. False when those can't be recorded.
bool PrepareNewFile(const std::string& absolute, bool batch, std::vector<Pending>* pending) {
  std::vector<char> parent(absolute.size() + 1);
  PathDirPart(absolute.c_str(), parent.data(), parent.size());
  JournalLog("Journal: Adding implied directory: %s\n", parent.data());
  // The directories a batch's new files need are recorded with it, so that
  // making them later costs no record of its own.
  if (batch && !PrepareMissingDirs(absolute, pending)) return false;
  JournalLog("Journal: Adding new file %s\n", absolute.c_str());
  pending->push_back({absolute, RECORD_NEW_FILE});
  return true;
}

// Looks at path and, for an existing file, copies it into the journal, or,
// when saved is RECORD_MOVED (the file is about to be deleted), only notes
// that it will move there; false when path can't be recorded. Adds what must
// be recorded to pending. A batch passes over directories: a member
// extracted onto one goes into it, under a path of its own that is recorded
// when it is written.
bool Prepare(const char* path, bool batch, char saved, std::vector<Pending>* pending) {
  std::string absolute;
  if (os::AbsolutePath(path, &absolute) != os::ERROR_NONE) {
    JournalLog("Journal: Can't make %s absolute\n", path);
    return false;
  }
  if (!KeepFromTheRestart(absolute)) return false;
  if (JournalKnownKind(JournalKeyOf(absolute))) return PrepareRecordedAgain(absolute, saved);
  os::FileStatus status{};
  uint32_t error = os::GetFileStatus(absolute.c_str(), &status);
  if (error == os::ERROR_NOT_A_FILE) ReportLinkOnTheWay(absolute);
  // A link in the installation is saved as itself, by moving it into the
  // journal: its target is never read, and what the run writes takes the
  // name, never the place the link leads to.
  if (error == os::ERROR_NONE && !status.isRegular && !status.isDirectory &&
      IsLink(absolute.c_str())) {
    JournalLog("Journal: Remembering link %s\n", absolute.c_str());
    ++backups.moves;
    pending->push_back({absolute, RECORD_MOVED, MoveName(backups.moves), backups.moves});
    return true;
  }
  if (error == os::ERROR_NONE && status.isRegular)
    return PrepareExistingFile(absolute, status, batch, saved, pending);
  if (batch && error == os::ERROR_NONE && status.isDirectory) return true;
  if (error != os::ERROR_NO_FILE && error != os::ERROR_NO_PATH) {
    // Something is there that can't be saved (a directory, a device, a file
    // that can't be read): listing it as new would have an undo delete it.
    JournalLog("Journal: Can't save existing %s\n", absolute.c_str());
    return false;
  }
  return PrepareNewFile(absolute, batch, pending);
}

bool RecordPending(const std::vector<Pending>& pending) {
  if (pending.empty()) return true;
  std::vector<JournalRecord> records;
  for (const Pending& p : pending) records.push_back({p.kind, p.path, p.second, ""});
  if (!JournalAppend(records)) return false;
  for (const Pending& p : pending) {
    if (p.kind == RECORD_MOVED) TheJournal.known[JournalKeyOf(p.path)].moving.number = p.number;
  }
  return true;
}

// Makes the copies of a batch durable at once: one call for the journal's
// whole file system where the system has one, else one flush per copy.
bool MakeBatchDurable(const std::vector<Pending>& pending) {
  bool saved = false;
  for (const Pending& p : pending) saved = saved || p.kind == RECORD_SAVED;
  if (!saved) return true;
  uint32_t error = os::SyncFileSystem(TheJournal.dir.c_str());
  if (error == os::ERROR_NONE) return true;
  if (error != os::ERROR_UNSUPPORTED) return false;
  for (const Pending& p : pending) {
    std::string backup;
    if (p.kind != RECORD_SAVED) continue;
    if (!JournalBackupPath(TheJournal.dir, p.path, &backup) || !JournalSyncFile(backup))
      return false;
  }
  return true;
}

// Records every path of a batch, each saved as saved says, and makes the
// whole batch durable with one flush.
int RememberBatch(const std::vector<std::string>& paths, char saved) {
  JournalChange change;
  if (TheJournal.dir.empty()) return 1;
  std::vector<Pending> pending;
  for (const std::string& path : paths) {
    if (!Prepare(path.c_str(), true, saved, &pending)) return 0;
  }
  return MakeBatchDurable(pending) && RecordPending(pending) ? 1 : 0;
}

}  // namespace

void BackupReset() { backups = Backups(); }

bool JournalSavedBefore() { return savedBefore; }

int JournalSavedStatus(const char* path, os::FileStatus* status) {
  JournalChange change;
  std::string absolute;
  if (TheJournal.dir.empty() || !path || os::AbsolutePath(path, &absolute) != os::ERROR_NONE) {
    return 0;
  }
  const MovingFile* file = MovingOf(JournalKeyOf(absolute));
  if (!file || !file->hasStatus || !file->moved) return 0;
  *status = file->status;
  return 1;
}

bool JournalVacated(const char* path) {
  JournalChange change;
  std::string absolute;
  if (TheJournal.dir.empty() || !path || os::AbsolutePath(path, &absolute) != os::ERROR_NONE)
    return false;
  const MovingFile* file = MovingOf(JournalKeyOf(absolute));
  return file && file->vacated;
}

int JournalRemember(const char* path) {
  JournalChange change;
  if (TheJournal.dir.empty()) return 1;
  if (!path) return 0;
  std::vector<Pending> pending;
  if (!Prepare(path, false, RECORD_SAVED, &pending) || !RecordPending(pending)) return 0;
  // A link recorded as moving goes into the journal now, before its name is
  // written.
  for (const Pending& p : pending) {
    if (p.kind == RECORD_MOVED && SaveMoving(p.path) < 0) return 0;
  }
  return 1;
}

int JournalRememberAll(const std::vector<std::string>& paths) {
  return RememberBatch(paths, RECORD_SAVED);
}

int JournalRememberDeletions(const std::vector<std::string>& paths) {
  return RememberBatch(paths, RECORD_MOVED);
}

int JournalMoveAside(const char* path) {
  JournalChange change;
  savedBefore = false;
  if (TheJournal.dir.empty() || !path) return 0;
  std::string absolute;
  if (os::AbsolutePath(path, &absolute) != os::ERROR_NONE) return 0;
  int moved = SaveMoving(absolute);
  if (moved > 0) MovingOf(JournalKeyOf(absolute))->vacated = true;
  return moved;
}
