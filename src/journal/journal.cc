#include "journal/journal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "journal/file_helpers.h"
#include "journal/journal_gate.h"
#include "journal/journal_record.h"
#include "journal/journal_undo.h"
#include "log/log.h"
#include "platform/durable.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/reboot.h"
#include "platform/registry.h"

namespace {

constexpr char RECORDS_NAME[] = "RECORDS";
constexpr char LOG_NAME[] = "LOG";

struct Journal {
  std::string dir;  // empty while inactive
  std::string logPath;
  std::string recordsPath;
  // Both kept open for the run: every record is appended and made durable
  // before the change it covers; LOG goes out with it.
  os::Stream* records = nullptr;
  os::Stream* log = nullptr;
  // A record that could not be written may lie half on disk: nothing is
  // appended after it, so the run changes nothing more.
  bool broken = false;
  std::vector<JournalRecord> done;  // every record on stable storage, in order
  // What each path already is to the journal: saved, new, or a directory the
  // run made. A later change of a new file is no change of the installation.
  std::map<std::string, char> known;
  std::vector<std::string> unrestored;  // what the last undo could not put back
  std::string kept;                     // the journal that undo left in place; empty when none
  int keys = 0;                         // registry keys saved, which names their files
  // Directories of the backup trees made so far: asked and made once a run.
  std::set<std::string> backupDirs;
  // Directories of the installation known to exist, by KeyOf.
  std::set<std::string> existingDirs;
  // Paths the run has scheduled for deletion at the restart, by KeyOf.
  std::set<std::string> scheduledDeletes;
  // The names in the journal of the files recorded as moving there, by
  // KeyOf; and those that moved, each its own backup.
  std::map<std::string, std::string> moveNames;
  std::set<std::string> moved;
  int moves = 0;  // files recorded as moving, which names their places
  // The file beside the manifest that names the journal while its run may
  // have changed something; empty when there is none.
  std::string anchor;
  std::string runDir;  // the run's temporary directory, named in the anchor
};

Journal journal;

std::string Join(const std::string& dir, const char* name) {
  return dir + os::PathSeparator() + name;
}

// The key under which a path is known: Windows names are the same whatever
// their case, and a second save under another spelling would overwrite the
// first backup with changed content.
std::string KeyOf(const std::string& path) {
  if (os::PathSeparator() == '/') return path;
  std::string key = path;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return key;
}

// The directories above path's last component, outermost first, without the
// root ("/a/b/f" gives "/a" and "/a/b"; "C:\a\f" gives "C:\a").
std::vector<std::string> ParentDirs(const std::string& path) {
  std::vector<std::string> dirs;
  for (size_t i = 1; i < path.size(); ++i) {
    if (IsSeparator(path[i]) && path[i - 1] != ':' && !IsSeparator(path[i - 1])) {
      dirs.push_back(path.substr(0, i));
    }
  }
  return dirs;
}

// Appends records and makes them durable with one flush; false (and the
// journal broken) when that fails. Only records on stable storage count.
bool Record(const std::vector<JournalRecord>& records) {
  if (journal.broken || !journal.records) return false;
  std::string lines;
  for (const JournalRecord& record : records) lines += JournalRecordLine(record);
  if (os::StreamWrite(journal.records, lines.data(), lines.size()) != 0 ||
      os::StreamFlush(journal.records, true) != 0) {
    journal.broken = true;
    JournalLog("Journal: Can't write to %s; recording stops", journal.recordsPath.c_str());
    return false;
  }
  if (journal.log) os::StreamFlush(journal.log, false);
  journal.done.insert(journal.done.end(), records.begin(), records.end());
  for (const JournalRecord& record : records) {
    if (record.kind == RECORD_SAVED || record.kind == RECORD_MOVED ||
        record.kind == RECORD_NEW_FILE || record.kind == RECORD_NEW_DIR) {
      journal.known[KeyOf(record.path)] = record.kind;
    }
    if (record.kind == RECORD_MOVED) journal.moveNames[KeyOf(record.path)] = record.second;
  }
  return true;
}

bool Record(char kind, const std::string& path) { return Record({{kind, path, "", ""}}); }

// Waits until the file at path, content and status, is on stable storage.
bool SyncFile(const std::string& path) {
  os::StreamHandle file;
  return os::StreamOpen(path.c_str(), "r+b", &file) == 0 && os::StreamFlush(file.get(), true) == 0;
}

// Makes the directories of a backup path below the journal directory, which
// exists; nothing above it is ever asked or made.
bool MakeBackupDirs(const std::string& backup) {
  for (const std::string& dir : ParentDirs(backup)) {
    if (dir.size() <= journal.dir.size() || journal.backupDirs.count(dir)) continue;
    uint32_t error = os::MakeDirectory(dir.c_str());
    if (error != os::ERROR_NONE && error != os::ERROR_EXISTS) return false;
    journal.backupDirs.insert(dir);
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
  bool copied = FileCopy(path.c_str(), backup.c_str()) == 1 &&
                os::SetFileMetadata(backup.c_str(), status) == os::ERROR_NONE &&
                (!durable || SyncFile(backup));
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

// What one path needs before it may change: a saved copy, a new-file
// record, or nothing (recorded before). The caller makes it all durable.
struct Pending {
  std::string path;
  char kind;                // RECORD_SAVED, RECORD_MOVED, RECORD_NEW_FILE or RECORD_NEW_DIR
  std::string second = "";  // a moving file's name in the journal
};

// A path the run scheduled for deletion at the restart is about to be
// written again: the delete is taken back, or the new content would go at
// the restart. False when it can't be taken back.
bool KeepFromTheRestart(const std::string& path) {
  auto scheduled = journal.scheduledDeletes.find(KeyOf(path));
  if (scheduled == journal.scheduledDeletes.end()) return true;
  uint32_t error = os::CancelScheduledOperation(path.c_str(), "");
  if (error != os::ERROR_NONE && error != os::ERROR_NOT_SCHEDULED) {
    JournalLog("Journal: Can't take back the restart's delete of %s\n", path.c_str());
    return false;
  }
  JournalLog("Journal: Took back the restart's delete of %s\n", path.c_str());
  journal.scheduledDeletes.erase(scheduled);
  return true;
}

// Adds a new-directory record for every missing directory above path that
// no record names yet; false when one can't be looked at.
bool PrepareMissingDirs(const std::string& path, std::vector<Pending>* pending) {
  for (const std::string& dir : ParentDirs(path)) {
    std::string key = KeyOf(dir);
    if (journal.existingDirs.count(key) || journal.known.count(key)) continue;
    bool listed = false;
    for (const Pending& p : *pending)
      listed = listed || (p.kind == RECORD_NEW_DIR && p.path == dir);
    if (listed) continue;
    os::FileStatus status{};
    uint32_t error = os::GetFileStatus(dir.c_str(), &status);
    if (error == os::ERROR_NONE && status.isDirectory) {
      journal.existingDirs.insert(key);
    } else if (error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) {
      JournalLog("Journal: Adding new directory %s\n", dir.c_str());
      pending->push_back({dir, RECORD_NEW_DIR});
    } else {
      return false;
    }
  }
  return true;
}

JournalFailure lastFailure;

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
  // The copy's content first, then its final name, which lies in the
  // journal's own directory: one sync of that directory covers the name.
  if (!SyncFile(passing) || os::RenamePath(passing.c_str(), backup.c_str()) != os::ERROR_NONE ||
      os::SyncDirectory(journal.dir.c_str()) != os::ERROR_NONE) {
    os::RemoveFile(passing.c_str());
    JournalLog("Journal: Can't save %s before its delete", path.c_str());
    return false;
  }
  JournalLog("Journal: Copied %s into the journal", path.c_str());
  return true;
}

// Saves a file recorded as moving into the journal, unless it is saved
// already: moved whole, or copied where it can't move. 1 when moved (path is
// gone); 0 when copied, not there, saved before or not recorded so; -1 when
// it can't be saved.
int SaveMoving(const std::string& absolute) {
  std::string key = KeyOf(absolute);
  auto name = journal.moveNames.find(key);
  if (name == journal.moveNames.end() || journal.moved.count(key)) return 0;
  std::string backup = Join(journal.dir, name->second.c_str());
  uint32_t error = os::RenamePath(absolute.c_str(), backup.c_str());
  if (error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) return 0;
  if (error != os::ERROR_NONE && !CopyAside(absolute, backup)) {
    lastFailure = {absolute, "move it into the journal", error};
    return -1;
  }
  journal.moved.insert(key);
  if (error != os::ERROR_NONE) return 0;
  JournalLog("Journal: Moved %s into the journal", absolute.c_str());
  return 1;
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
  if (journal.known.count(KeyOf(absolute))) {
    JournalLog("Journal: Already recorded: %s\n", absolute.c_str());
    // A file recorded as moving is saved by its move, which must come
    // before anything else changes it.
    return SaveMoving(absolute) >= 0;
  }
  os::FileStatus status{};
  uint32_t error = os::GetFileStatus(absolute.c_str(), &status);
  if (error == os::ERROR_NONE && status.isRegular) {
    JournalLog("Journal: Remembering updated file %s\n", absolute.c_str());
    std::string backup;
    if (!JournalBackupPath(journal.dir, absolute, &backup)) {
      JournalLog("Journal: No place to save %s\n", absolute.c_str());
      return false;
    }
    if (saved == RECORD_MOVED) {
      // A name of its own in the journal: a file that moves needs no copy of
      // the installation's directories around it.
      pending->push_back({absolute, saved, "M" + std::to_string(++journal.moves)});
      return true;
    }
    if (!CopyToBackup(absolute, status, backup, !batch)) return false;
    pending->push_back({absolute, saved});
    return true;
  }
  if (batch && error == os::ERROR_NONE && status.isDirectory) return true;
  if (error != os::ERROR_NO_FILE && error != os::ERROR_NO_PATH) {
    // Something is there that can't be saved (a directory, a device, a file
    // that can't be read): listing it as new would have an undo delete it.
    JournalLog("Journal: Can't save existing %s\n", absolute.c_str());
    return false;
  }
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

bool RecordPending(const std::vector<Pending>& pending) {
  if (pending.empty()) return true;
  std::vector<JournalRecord> records;
  for (const Pending& p : pending) records.push_back({p.kind, p.path, p.second, ""});
  return Record(records);
}

// Makes the copies of a batch durable at once: one call for the journal's
// whole file system where the system has one, else one flush per copy.
bool MakeBatchDurable(const std::vector<Pending>& pending) {
  bool saved = false;
  for (const Pending& p : pending) saved = saved || p.kind == RECORD_SAVED;
  if (!saved) return true;
  uint32_t error = os::SyncFileSystem(journal.dir.c_str());
  if (error == os::ERROR_NONE) return true;
  if (error != os::ERROR_UNSUPPORTED) return false;
  for (const Pending& p : pending) {
    std::string backup;
    if (p.kind != RECORD_SAVED) continue;
    if (!JournalBackupPath(journal.dir, p.path, &backup) || !SyncFile(backup)) return false;
  }
  return true;
}

// Records every path of a batch, each saved as saved says, and makes the
// whole batch durable with one flush.
int RememberBatch(const std::vector<std::string>& paths, char saved) {
  JournalChange change;
  if (journal.dir.empty()) return 1;
  std::vector<Pending> pending;
  for (const std::string& path : paths) {
    if (!Prepare(path.c_str(), true, saved, &pending)) return 0;
  }
  return MakeBatchDurable(pending) && RecordPending(pending) ? 1 : 0;
}

const char* ModeName(int mode) {
  switch (mode) {
    case UNDO:
      return "UNDO";
    case UNDO_DEBUG:
      return "UNDO_DEBUG";
    case COMMIT:
      return "COMMIT";
    default:
      return "Unknown";
  }
}

void CloseStreams() {
  if (journal.records) os::StreamClose(journal.records);
  if (journal.log) os::StreamClose(journal.log);
  journal.records = nullptr;
  journal.log = nullptr;
}

void Deactivate() {
  CloseStreams();
  journal.dir.clear();
  journal.done.clear();
  journal.known.clear();
  journal.broken = false;
  journal.runDir.clear();
  journal.keys = 0;
  journal.backupDirs.clear();
  journal.existingDirs.clear();
  journal.scheduledDeletes.clear();
  journal.moveNames.clear();
  journal.moved.clear();
  journal.moves = 0;
}

// The run is over, committed or undone: from now on no start may undo it.
// The anchor still names the journal, now as settled, so that a journal whose
// removal fails or is cut short is removed by the next start.
// The line is appended after the one that named the journal: a write cut
// by a crash leaves that one whole, and the run is simply not settled yet.
bool Settle(const std::string& anchor, const std::string& dir, const std::string& runDir) {
  if (anchor.empty()) return true;
  std::string line = JournalRecordLine({RECORD_SETTLED, dir, runDir, ""});
  os::Stream* file;
  bool written = os::StreamOpen(anchor.c_str(), "ab", &file) == 0;
  if (written) {
    written =
        os::StreamWrite(file, line.data(), line.size()) == 0 && os::StreamFlush(file, true) == 0;
    written = os::StreamClose(file) == 0 && written;
  }
  if (!written) JournalLog("Journal: Can't settle %s", anchor.c_str());
  return written;
}

// Removes a journal directory whose work is over; for a run that is gone
// (withParents), also the private directories it made for the journal and
// for its work, once they are empty. Only a directory named as a journal is
// ever removed whole.
bool DiscardJournalDir(const std::string& dir, const std::string& runDir, bool keepLog,
                       bool withParents) {
  os::RemoveFile(Join(dir, RECORDS_NAME).c_str());
  if (keepLog) return true;
  size_t name = dir.find_last_of("\\/");
  if (name == std::string::npos || dir.compare(name + 1, std::string::npos, "journal") != 0) {
    return false;
  }
  os::RemoveFile(Join(dir, LOG_NAME).c_str());
  uint32_t error = os::RemoveTree(dir.c_str());
  if (error != os::ERROR_NONE && error != os::ERROR_NO_FILE && error != os::ERROR_NO_PATH) {
    return false;
  }
  if (withParents) {
    os::RemoveEmptyDirectory(dir.substr(0, name).c_str());
    if (!runDir.empty()) os::RemoveEmptyDirectory(runDir.c_str());
  }
  return true;
}

// Once its journal is gone, the anchor is emptied; a failure only leaves the
// next start a settled record to find nothing for.
void Release(const std::string& anchor) {
  if (!anchor.empty()) WriteWholeFile(anchor.c_str(), "", false);
}

// The record of an anchor that counts; false when there is none.
bool ReadAnchor(const char* anchorPath, JournalRecord* record) {
  std::string text;
  if (!ReadWholeFile(anchorPath, &text)) return false;
  // The last whole line tells: a settled line follows the one it settles.
  std::vector<JournalRecord> records = JournalRecordsOf(text);
  if (records.empty()) return false;
  *record = records.back();
  return true;
}

}  // namespace

int JournalStart(const char* baseDir) {
  JournalChange change;
  if (!baseDir || !journal.dir.empty()) return 0;
  std::string dir;
  if (os::AbsolutePath(Join(baseDir, "journal").c_str(), &dir) != 0 ||
      dir.size() + strlen("/RECORDS") > os::MaxPathLength() ||
      os::MakeDirectory(dir.c_str()) != os::ERROR_NONE) {
    return 0;
  }
  journal.dir = dir;
  journal.logPath = Join(dir, LOG_NAME);
  journal.recordsPath = Join(dir, RECORDS_NAME);
  journal.unrestored.clear();
  // Without its records the journal can undo nothing, so it does not start.
  if (os::StreamOpen(journal.recordsPath.c_str(), "wb", &journal.records) != 0 ||
      os::StreamFlush(journal.records, true) != 0 || os::SyncDirectory(dir.c_str()) != 0) {
    CloseStreams();
    TreeDelete(dir.c_str());
    journal.dir.clear();
    return 0;
  }
  os::StreamOpen(journal.logPath.c_str(), "w", &journal.log);
  JournalLog("Journal started in '%s'", journal.dir.c_str());
  return 1;
}

int JournalRemember(const char* path) {
  JournalChange change;
  if (journal.dir.empty()) return 1;
  if (!path) return 0;
  std::vector<Pending> pending;
  return Prepare(path, false, RECORD_SAVED, &pending) && RecordPending(pending) ? 1 : 0;
}

int JournalRememberAll(const std::vector<std::string>& paths) {
  return RememberBatch(paths, RECORD_SAVED);
}

int JournalRememberDeletions(const std::vector<std::string>& paths) {
  return RememberBatch(paths, RECORD_MOVED);
}

int JournalMoveAside(const char* path) {
  JournalChange change;
  if (journal.dir.empty() || !path) return 0;
  std::string absolute;
  if (os::AbsolutePath(path, &absolute) != os::ERROR_NONE) return 0;
  return SaveMoving(absolute);
}

const JournalFailure& JournalLastFailure() { return lastFailure; }

bool JournalHoldsMoved(const char* path) {
  JournalChange change;
  if (journal.dir.empty() || !path) return false;
  std::string absolute;
  if (os::AbsolutePath(path, &absolute) != os::ERROR_NONE) return false;
  if (!journal.moved.count(KeyOf(absolute))) return false;
  os::FileStatus status{};
  uint32_t error = os::GetFileStatus(absolute.c_str(), &status);
  return error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH;
}

int JournalRememberScheduled(const char* from, const char* to) {
  JournalChange change;
  if (journal.dir.empty()) return 1;
  if (!from) return 0;
  JournalLog("Journal: Remembering what the restart will do to %s\n", from);
  if (!Record({{RECORD_SCHEDULED, from, to ? to : "", ""}})) return 0;
  if (!to || !*to) journal.scheduledDeletes.insert(KeyOf(from));
  return 1;
}

int JournalRememberKey(const char* keyPath, const char* subKey) {
  JournalChange change;
  if (journal.dir.empty()) return 1;
  os::RegistryKeyContent content;
  os::RegistryResult read = os::RegistryReadKey(keyPath, subKey, &content);
  // A key that is not there needs nothing put back.
  if (read.error == os::ERROR_NO_FILE && read.stage == os::REGISTRY_AT_KEY) return 1;
  if (read.error != 0) {
    JournalLog("Journal: Can't read registry key %s\\%s (error %lu)", keyPath, subKey,
               static_cast<unsigned long>(read.error));
    return 0;
  }
  std::string name = "KEY" + std::to_string(++journal.keys);
  std::string file = Join(journal.dir, name.c_str());
  JournalLog("Journal: Remembering registry key %s\\%s in %s", keyPath, subKey, name.c_str());
  if (!WriteWholeFile(file.c_str(), os::RegistryKeyContentText(content), true) ||
      os::SyncDirectory(journal.dir.c_str()) != os::ERROR_NONE) {
    os::RemoveFile(file.c_str());
    return 0;
  }
  return Record({{RECORD_KEY, keyPath, subKey, name}}) ? 1 : 0;
}

int JournalMakeDirsForPath(const char* path) {
  if (!path) return 0;
  JournalChange change;
  if (journal.dir.empty()) return MakeDirsForPath(path);
  std::string absolute;
  if (os::AbsolutePath(path, &absolute) != os::ERROR_NONE) return 0;
  for (const std::string& dir : ParentDirs(absolute)) {
    // A directory seen or made once stays for the run: only the run removes
    // anything, and never a directory.
    if (journal.existingDirs.count(KeyOf(dir))) continue;
    os::FileStatus status{};
    uint32_t error = os::GetFileStatus(dir.c_str(), &status);
    if (error == os::ERROR_NONE && status.isDirectory) {
      journal.existingDirs.insert(KeyOf(dir));
      continue;
    }
    if (error != os::ERROR_NO_FILE && error != os::ERROR_NO_PATH) return 0;
    auto known = journal.known.find(KeyOf(dir));
    bool recorded = known != journal.known.end() && known->second == RECORD_NEW_DIR;
    if (!recorded && !JournalAddNewDir(dir.c_str())) return 0;
    error = os::MakeDirectory(dir.c_str());
    if (error == os::ERROR_EXISTS) {
      // Made by someone else meanwhile: not the run's to remove.
      if (!Record(RECORD_DIR_EXISTED, dir)) return 0;
    } else if (error != os::ERROR_NONE) {
      return 0;
    }
    journal.existingDirs.insert(KeyOf(dir));
  }
  return 1;
}

int JournalFinalize(int mode) {
  JournalChange change;
  if (journal.dir.empty()) return 1;
  JournalLog("Finalizing journal [%s]: %s", ModeName(mode), journal.dir.c_str());
  journal.unrestored.clear();
  journal.kept.clear();
  if (mode != COMMIT) {
    journal.unrestored = JournalUndoRecords(journal.dir, journal.done);
  }
  if (!journal.unrestored.empty()) {
    // What could not be put back is still in the journal: it stays, whole,
    // for the next start to finish.
    JournalLog("Journal: %lu paths could not be put back; the journal is kept",
               static_cast<unsigned long>(journal.unrestored.size()));
    journal.kept = journal.dir;
    Deactivate();
    return 0;
  }
  if (!Settle(journal.anchor, journal.dir, journal.runDir)) {
    // A commit that can't be settled is no commit: the journal stays
    // active for the undo the caller makes instead.
    if (mode == COMMIT) return 0;
    journal.kept = journal.dir;
    Deactivate();
    return 0;
  }
  CloseStreams();
  // The directories around the journal are the run's own to remove.
  if (DiscardJournalDir(journal.dir, "", mode == UNDO_DEBUG, false)) Release(journal.anchor);
  journal.anchor.clear();
  Deactivate();
  return 1;
}

int JournalAnchor(const char* anchorPath, const char* runDir) {
  JournalChange change;
  if (journal.dir.empty() || !anchorPath) return 0;
  // Absolute: an interrupt may settle the run while a script has another
  // current directory.
  std::string anchor;
  if (os::AbsolutePath(anchorPath, &anchor) != os::ERROR_NONE) return 0;
  journal.runDir = runDir ? runDir : "";
  // Known before it is written: a write that fails part-way may still have
  // left the line on disk, and the journal's end must settle it.
  journal.anchor = anchor;
  std::string line = JournalRecordLine({RECORD_JOURNAL, journal.dir, journal.runDir, ""});
  if (!WriteWholeFile(anchor.c_str(), line, true)) {
    JournalLog("Journal: Can't write %s", anchorPath);
    return 0;
  }
  return 1;
}

const std::vector<std::string>& JournalUnrestored() { return journal.unrestored; }

const char* JournalKept() { return journal.kept.empty() ? nullptr : journal.kept.c_str(); }

int JournalLeftBehind(const char* anchorPath, std::string* dir) {
  dir->clear();
  JournalRecord record;
  if (!ReadAnchor(anchorPath, &record)) return 0;
  if (record.kind == RECORD_SETTLED) {
    // A settled run whose journal could not be removed: nothing to undo.
    if (DiscardJournalDir(record.path, record.second, false, true)) Release(anchorPath);
    return 0;
  }
  if (record.kind != RECORD_JOURNAL) return 0;
  *dir = record.path;
  return 1;
}

int JournalRecover(const char* anchorPath, const char* dir) {
  JournalChange change;
  journal.unrestored.clear();
  journal.kept = dir;
  JournalRecord anchor{};
  ReadAnchor(anchorPath, &anchor);
  std::string text;
  if (!ReadWholeFile(Join(dir, RECORDS_NAME).c_str(), &text)) {
    journal.unrestored.push_back(Join(dir, RECORDS_NAME));
    return 0;
  }
  journal.unrestored = JournalUndoRecords(dir, JournalRecordsOf(text));
  if (!journal.unrestored.empty() || !Settle(anchorPath, dir, anchor.second)) return 0;
  journal.kept.clear();
  if (DiscardJournalDir(dir, anchor.second, false, true)) Release(anchorPath);
  return 1;
}

int JournalDiscardUnused(const char* home) {
  JournalChange change;
  std::string dir = Join(home, "journal");
  std::string text;
  // Records in it mean a run may have changed something: never removed here.
  if (ReadWholeFile(Join(dir, RECORDS_NAME).c_str(), &text) && !JournalRecordsOf(text).empty()) {
    return 0;
  }
  return DiscardJournalDir(dir, "", false, false) &&
                 os::RemoveEmptyDirectory(home) == os::ERROR_NONE
             ? 1
             : 0;
}

void JournalLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool toFile = journal.log != nullptr;
  // 1023 characters with the line feed, as the journal's LOG has always held.
  std::string line = LogFormatLine(1022, toFile ? "" : "LOG: ", "%Y/%m/%d %X: ", "", format, args);
  va_end(args);
  if (!toFile || os::StreamWrite(journal.log, line.data(), line.size()) != 0) {
    fputs(line.c_str(), stderr);
  }
}

int JournalAddNewDir(const char* directory) {
  if (journal.dir.empty() || !directory) return 1;
  JournalLog("Journal: Adding new directory %s\n", directory);
  return Record(RECORD_NEW_DIR, directory) ? 1 : 0;
}
