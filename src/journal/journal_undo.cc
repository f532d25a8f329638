#include "journal/journal_undo.h"

#include <cctype>
#include <initializer_list>
#include <set>
#include <vector>

#include "base/path_text.h"
#include "journal/file_helpers.h"
#include "journal/journal_state.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/reboot.h"
#include "platform/registry.h"

namespace {

// Where there are no drive letters (Linux), the backup tree of the root "/"
// is the one-character entry "_": /rest is saved as <dir>/_/rest.
constexpr char ROOT_ENTRY = '_';

bool Gone(uint32_t error) {
  return error == os::ERROR_NONE || error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH;
}

// An empty path, "/" or a drive root: never removed, whatever a record says.
bool IsRootOrEmpty(const std::string& path) {
  size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  return path.find_first_not_of("\\/", start) == std::string::npos;
}

bool RemoveCreatedFile(const std::string& path) {
  if (IsRootOrEmpty(path)) return false;
  uint32_t error = os::RemoveFile(path.c_str());
  // A read-only file the run made is still the run's.
  if (error == os::ERROR_DENIED && os::MakeWritable(path.c_str()) == os::ERROR_NONE) {
    error = os::RemoveFile(path.c_str());
  }
  if (!Gone(error))
    JournalLog("Journal: Can't remove new file %s (error %lu)", path.c_str(),
               static_cast<unsigned long>(error));
  return Gone(error);
}

// Only an empty directory goes: whatever else lies in it was not the run's.
bool RemoveCreatedDir(const std::string& path) {
  if (IsRootOrEmpty(path)) return false;
  uint32_t error = os::RemoveEmptyDirectory(path.c_str());
  if (!Gone(error))
    JournalLog("Journal: Can't remove new directory %s (error %lu)", path.c_str(),
               static_cast<unsigned long>(error));
  return Gone(error);
}

// True when path is a file with the saved size, time and mode: the file
// that was saved, never changed since.
bool InPlace(const std::string& path, const os::FileStatus& saved) {
  os::FileStatus now;
  return os::GetFileStatus(path.c_str(), &now) == os::ERROR_NONE && now.isRegular &&
         now.size == saved.size && now.modified == saved.modified && now.mode == saved.mode;
}

// Copies the backup over path, making the directories it needs, and gives
// path the saved mode and time; false when any of it fails.
bool PutBack(const std::string& backup, const std::string& path) {
  os::FileStatus saved;
  if (os::GetFileStatus(backup.c_str(), &saved) != os::ERROR_NONE || !saved.isRegular) {
    JournalLog("Journal: Backup of %s is missing", path.c_str());
    return false;
  }
  // A file the run never came to change is left as it is: rewriting it would
  // only put it at risk (a full disk would leave it cut short).
  if (InPlace(path, saved)) return true;
  MakeDirsForPath(path.c_str());
  // The saved owner, mode and time go on through the open copy.
  bool copied = FileCopy(backup.c_str(), path.c_str(), &saved) == 1;
  if (!copied && os::MakeWritable(path.c_str()) == os::ERROR_NONE) {
    copied = FileCopy(backup.c_str(), path.c_str(), &saved) == 1;
  }
  if (!copied) {
    // A part copy must not stand for the file: the next start puts it back
    // from the journal, which keeps the backup.
    os::RemoveFile(path.c_str());
    JournalLog("Journal: Can't put back %s; removed its partial copy", path.c_str());
    return false;
  }
  return true;
}

// Deletes what the run wrote at path since its file moved into the journal,
// read-only or not; 0 or the error.
uint32_t ClearPlace(const std::string& path) {
  uint32_t error = os::RemoveFile(path.c_str());
  if (error == os::ERROR_DENIED && os::MakeWritable(path.c_str()) == os::ERROR_NONE) {
    error = os::RemoveFile(path.c_str());
  }
  return error;
}

// Renames a file that moved into the journal back to path: it needs no
// space, so a full disk can't stop it, and a program running from the file
// doesn't either. It is copied only where the rename can't be made: the
// journal on another file system.
bool MoveBack(const std::string& backup, const std::string& path) {
  uint32_t error = os::RenamePath(backup.c_str(), path.c_str());
  if (error == os::ERROR_NO_PATH && MakeDirsForPath(path.c_str())) {
    error = os::RenamePath(backup.c_str(), path.c_str());
  }
  if (error == os::ERROR_EXISTS) {
    error = ClearPlace(path);
    if (error == os::ERROR_NONE) error = os::RenamePath(backup.c_str(), path.c_str());
  }
  if (error == os::ERROR_NONE) return true;
  if (error == os::ERROR_OTHER_DEVICE) return PutBack(backup, path);
  JournalLog("Journal: Can't move %s back (error %lu)", path.c_str(),
             static_cast<unsigned long>(error));
  return false;
}

// Deletes what the run wrote in the place of a file it moved into the
// journal, before anything is put back: a copy back (the journal on another
// file system) needs room, which on a full disk only the run's own files
// give. Nothing is deleted where the move never happened or the saved file
// stayed in its place; a file that can't be deleted is left to the put-back.
void ClearMovedPlace(const std::string& dir, const JournalRecord& record) {
  std::string backup;
  os::FileStatus saved, now;
  if (!JournalMovedPath(dir, record.second, &backup) || IsLink(backup.c_str()) ||
      os::GetFileStatus(backup.c_str(), &saved) != os::ERROR_NONE || !saved.isRegular ||
      os::GetFileStatus(record.path.c_str(), &now) != os::ERROR_NONE || !now.isRegular ||
      InPlace(record.path, saved)) {
    return;
  }
  ClearPlace(record.path);
}

// Takes back what the run scheduled for the next restart.
bool Unschedule(const JournalRecord& record) {
  uint32_t error = os::CancelScheduledOperation(record.path.c_str(), record.second.c_str());
  if (error == os::ERROR_NONE || error == os::ERROR_NOT_SCHEDULED) return true;
  JournalLog("Journal: Can't take back what the restart would do to %s (error %lu)",
             record.path.c_str(), static_cast<unsigned long>(error));
  return false;
}

// Writes a saved key back: what the run deleted returns, what is still
// there stays.
bool RestoreKey(const std::string& dir, const JournalRecord& record) {
  std::string text;
  os::RegistryKeyContent content;
  std::string file = dir + os::PathSeparator() + record.third;
  if (!ReadWholeFile(file.c_str(), &text) || !os::RegistryKeyContentParse(text, &content)) {
    JournalLog("Journal: Saved registry key %s is damaged", file.c_str());
    return false;
  }
  os::RegistryResult result =
      os::RegistryWriteKey(record.path.c_str(), record.second.c_str(), content);
  if (result.error != 0) {
    JournalLog("Journal: Can't write back registry key %s\\%s (error %lu)", record.path.c_str(),
               record.second.c_str(), static_cast<unsigned long>(result.error));
  }
  return result.error == 0;
}

bool Restore(const std::string& dir, const std::string& path) {
  std::string backup;
  if (!JournalBackupPath(dir, path, &backup)) return false;
  return PutBack(backup, path);
}

// A file recorded as about to be moved into the journal under name: once
// moved, its backup is the file itself; without a backup the move never
// happened, and the file must still be in its place.
bool RestoreMoved(const std::string& dir, const std::string& path, const std::string& name) {
  std::string backup;
  if (!JournalMovedPath(dir, name, &backup)) return false;
  // A link moved as itself goes back as itself, wherever it leads.
  if (IsLink(backup.c_str())) return MoveBack(backup, path);
  os::FileStatus saved;
  uint32_t error = os::GetFileStatus(backup.c_str(), &saved);
  bool moved = error != os::ERROR_NO_FILE && error != os::ERROR_NO_PATH;
  if (!moved && IsRegularFile(path.c_str())) return true;
  if (error != os::ERROR_NONE || !saved.isRegular) {
    JournalLog("Journal: Backup of %s is missing", path.c_str());
    return false;
  }
  // A file that stayed in its place, copied into the journal instead (a
  // program held it), is left as it is.
  return InPlace(path, saved) || MoveBack(backup, path);
}

// A held file renamed aside to make room for the run's new one: the new one
// goes and the file is renamed back, which a running program allows. An
// aside that is not the saved file (the rename failed, and the new content
// went there instead) is left to the removal of new files.
bool PutAsideBack(const std::string& dir, const JournalRecord& record) {
  std::string backup;
  os::FileStatus saved, aside;
  if (os::GetFileStatus(record.second.c_str(), &aside) != os::ERROR_NONE || !aside.isRegular)
    return true;
  // The saved copy has the held file's size and time; new content has a
  // time of its own.
  if (!JournalBackupPath(dir, record.path, &backup) ||
      os::GetFileStatus(backup.c_str(), &saved) != os::ERROR_NONE || aside.size != saved.size ||
      aside.modified != saved.modified) {
    JournalLog("Journal: %s is not the file moved aside; left to go as new", record.second.c_str());
    return true;
  }
  return MoveBack(record.second, record.path);
}

// Confines the directory of each file the records change (outside the
// installation; beneath it this changes nothing), so that what is put back
// there is reached with no link, as when it was written: the way may have
// been changed since. The paths whose directory could not be confined,
// whose undo is then not made at all.
// Takes back what record says the run did; false when it could not.
bool UndoRecord(const std::string& dir, const JournalRecord& record,
                const std::set<std::string>& existed) {
  switch (record.kind) {
    case RECORD_NEW_FILE:
      return RemoveCreatedFile(record.path);
    case RECORD_NEW_DIR:
      return existed.count(record.path) || RemoveCreatedDir(record.path);
    case RECORD_SAVED:
      return Restore(dir, record.path);
    case RECORD_MOVED:
      return RestoreMoved(dir, record.path, record.second);
    case RECORD_SCHEDULED:
      return Unschedule(record);
    case RECORD_ASIDE:
      return PutAsideBack(dir, record);
    default:
      return RestoreKey(dir, record);
  }
}

std::set<std::string> ConfineRecordDirectories(const std::vector<JournalRecord>& records) {
  std::set<std::string> done, unconfined;
  for (const JournalRecord& record : records) {
    if (record.kind == RECORD_KEY || record.kind == RECORD_SCHEDULED) continue;
    std::string parent = DirectoryOfPath(record.path);
    if (!done.insert(parent).second) continue;
    if (os::ConfineDirectory(parent.c_str()) != 0) unconfined.insert(parent);
  }
  std::set<std::string> refused;
  for (const JournalRecord& record : records) {
    if (unconfined.count(DirectoryOfPath(record.path))) refused.insert(record.path);
  }
  return refused;
}

}  // namespace

namespace {

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

bool JournalMovedPath(const std::string& dir, const std::string& name, std::string* moved) {
  size_t cut = name.find_first_of("\\/");
  if (cut == std::string::npos
          ? !PlainName(name)
          : !PlainName(name.substr(0, cut)) || !PlainName(name.substr(cut + 1)))
    return false;
  std::string inner = name;
  if (cut != std::string::npos) inner[cut] = os::PathSeparator();
  *moved = dir + os::PathSeparator() + inner;
  return true;
}

bool JournalBackupPath(const std::string& dir, const std::string& path, std::string* backup) {
  std::string rest;
  char entry;
  if (path.size() >= 3 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      IsSeparator(path[2])) {
    entry = path[0];
    rest = path.substr(2);
  } else if (os::PathSeparator() == '/' && path.size() >= 2 && path[0] == '/' && path[1] != '/') {
    entry = ROOT_ENTRY;
    rest = path;
  } else {
    return false;
  }
  *backup = dir + os::PathSeparator() + entry + rest;
  return backup->size() <= os::MaxPathLength();
}

std::vector<std::string> JournalUndoRecords(const std::string& dir,
                                            const std::vector<JournalRecord>& records) {
  std::vector<std::string> failed;
  std::set<std::string> unconfined = ConfineRecordDirectories(records);
  // A directory whose make call found it there was never the run's.
  std::set<std::string> existed;
  for (const JournalRecord& record : records) {
    if (record.kind == RECORD_DIR_EXISTED) existed.insert(record.path);
  }
  // What the restart would do is taken back first, and held files renamed
  // back from aside; then new files and what the run wrote over moved ones,
  // then the directories the run made, the deepest first, so that each is
  // empty by its turn; then what was saved, into the room that made. Each
  // phase takes the records last first.
  constexpr char CLEAR_MOVED = '\0';
  for (char phase : std::initializer_list<char>{RECORD_SCHEDULED, RECORD_ASIDE, RECORD_NEW_FILE,
                                               CLEAR_MOVED, RECORD_NEW_DIR, RECORD_SAVED,
                                               RECORD_MOVED, RECORD_KEY}) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (phase == CLEAR_MOVED && it->kind == RECORD_MOVED) ClearMovedPlace(dir, *it);
      if (it->kind != phase) continue;
      bool done = !unconfined.count(it->path) && UndoRecord(dir, *it, existed);
      if (!done) failed.push_back(phase == RECORD_KEY ? it->path + "\\" + it->second : it->path);
    }
  }
  return failed;
}
