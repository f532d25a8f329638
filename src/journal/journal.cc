#include "journal/journal.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/hex_text.h"
#include "journal/anchor.h"
#include "journal/backup.h"
#include "journal/deferred_deletion.h"
#include "journal/file_helpers.h"
#include "journal/held_moves.h"
#include "journal/journal_gate.h"
#include "journal/journal_record.h"
#include "journal/journal_state.h"
#include "journal/journal_undo.h"
#include "platform/durable.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/reboot.h"
#include "platform/registry.h"

namespace {

// The registry keys saved so far, which names their files.
int keys = 0;

// 128 random bits as hex digits.
std::string NewRunId() {
  std::random_device random;
  std::string bytes;
  while (bytes.size() * 2 < RUN_ID_DIGITS) {
    uint32_t word = random();
    bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
  }
  return os::HexText(bytes).substr(0, RUN_ID_DIGITS);
}

bool Record(char kind, const std::string& path) { return JournalAppend({{kind, path, "", ""}}); }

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
  if (TheJournal.records) os::StreamClose(TheJournal.records);
  if (TheJournal.log) os::StreamClose(TheJournal.log);
  TheJournal.records = nullptr;
  TheJournal.log = nullptr;
}

void Deactivate() {
  CloseStreams();
  TheJournal.dir.clear();
  TheJournal.recorded = 0;
  TheJournal.known.clear();
  TheJournal.broken = false;
  keys = 0;
  TheJournal.existingDirs.clear();
  TheJournal.scheduledDeletes.clear();
  TheJournal.installDir.clear();
  BackupReset();
}

// A journal whose run has ended, and the deletion of what it holds.
struct Cleanup {
  std::string dir;
  std::string installDir;
  bool commit = false;   // a committed run's: a held file goes at the restart
  bool keepLog = false;  // UNDO_DEBUG: LOG and the backups stay
  bool discarded = false;
  std::thread thread;
};

// Set by JournalCommitLeavingCleanup for the commit it makes.
bool leaveCleanup = false;

// The deletion a commit left for later, or running on a thread of its own;
// never destroyed while it runs, so that a process that ends meanwhile
// ends it with no more ado.
Cleanup* left = nullptr;

// Deletes what a committed journal holds but its records: a file that a
// program still holds stays, and the records still tell whose it is. True
// when nothing else is left.
bool DiscardAllButRecords(const std::string& dir) {
  std::vector<os::DirEntry> entries;
  if (os::ListDirectory(dir.c_str(), &entries) != os::ERROR_NONE) return false;
  bool all = true;
  for (const os::DirEntry& entry : entries) {
    if (entry.name == RECORDS_NAME) continue;
    std::string path = JournalJoin(dir, entry.name.c_str());
    uint32_t error = entry.isDirectory && !entry.isLink ? os::RemoveTree(path.c_str())
                                                        : os::RemoveFile(path.c_str());
    all = all && (error == os::ERROR_NONE || error == os::ERROR_NO_FILE ||
                  error == os::ERROR_NO_PATH);
  }
  return all;
}

// Deletes the ended journal's directory; true when it is gone (or, keepLog,
// its records).
bool DiscardEnded(const Cleanup* ended) {
  if (ended->commit && !DiscardAllButRecords(ended->dir)) return false;
  return JournalDiscardDir(ended->dir, "", ended->keepLog, false);
}

// Deletes the journal's directory on a thread of its own; false when no
// thread can be had.
bool StartCleanup(Cleanup* ended) {
  try {
    ended->thread = std::thread([ended] { ended->discarded = DiscardEnded(ended); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// What follows the deletion of an ended journal's directory. A committed
// run's file that a program still runs from can't be deleted; it goes at
// the next restart instead, from outside the journal. The record is
// emptied once the run's temporary directory is gone too.
void FinishCleanup(Cleanup* ended) {
  std::vector<std::string> held;
  std::vector<JournalRecord> records;
  if (!ended->discarded && ended->commit && JournalReadRecords(ended->dir, &records) &&
      ScheduleHeldMoves(ended->dir, records, &held)) {
    ended->discarded = JournalDiscardDir(ended->dir, "", false, false);
  }
  if (ended->discarded) AnchorMarkReleasable();
  // Listed once the journal is gone: the run is committed, and the list's
  // lines are no change for an undo to take back.
  for (const std::string& aside : held)
    ListDeleteAtRestart(aside.c_str(), ended->installDir.c_str());
  delete ended;
}

// Undoes the run by its records as RECORDS holds them, which every record
// reached before the change it covers; what could not be put back. Records
// that can't be read leave the journal whole for the next start.
std::vector<std::string> UndoFromRecords() {
  // Closed first: nothing is recorded during an undo, and the file is then
  // whole on disk for the read.
  if (TheJournal.records) os::StreamClose(TheJournal.records);
  TheJournal.records = nullptr;
  std::vector<JournalRecord> records;
  if (!JournalReadRecords(TheJournal.dir, &records)) return {TheJournal.recordsPath};
  return JournalUndoRecords(TheJournal.dir, records);
}

}  // namespace

int JournalStart(const char* baseDir) {
  JournalChange change;
  if (!baseDir || !TheJournal.dir.empty()) return 0;
  // The lock record is the new run's from here on: the last one's end is
  // finished first.
  JournalAwaitCleanup();
  std::string dir;
  if (os::AbsolutePath(JournalJoin(baseDir, "journal").c_str(), &dir) != 0 ||
      dir.size() + strlen("/RECORDS") > os::MaxPathLength() ||
      os::MakeDirectory(dir.c_str()) != os::ERROR_NONE) {
    return 0;
  }
  TheJournal.dir = dir;
  TheJournal.logPath = JournalJoin(dir, LOG_NAME);
  TheJournal.recordsPath = JournalJoin(dir, RECORDS_NAME);
  TheJournal.unrestored.clear();
  TheJournal.runId = NewRunId();
  AnchorForget();
  // Without its records the journal can undo nothing, so it does not start.
  // The run's id comes first: the anchor names it, and a journal that does
  // not repeat it is not this run's.
  std::string first = JournalRecordLine({RECORD_RUN, TheJournal.runId, "", ""});
  if (os::StreamOpen(TheJournal.recordsPath.c_str(), "wb", &TheJournal.records) != 0 ||
      os::StreamWrite(TheJournal.records, first.data(), first.size()) != 0 ||
      os::StreamFlush(TheJournal.records, true) != 0 || os::SyncDirectory(dir.c_str()) != 0) {
    CloseStreams();
    TreeDelete(dir.c_str());
    TheJournal.dir.clear();
    return 0;
  }
  os::StreamOpen(TheJournal.logPath.c_str(), "w", &TheJournal.log);
  JournalLog("Journal started in '%s'", TheJournal.dir.c_str());
  return 1;
}

int JournalRememberAside(const char* path, const char* aside) {
  JournalChange change;
  if (TheJournal.dir.empty()) return 1;
  std::string from, to;
  if (!path || !aside || os::AbsolutePath(path, &from) != os::ERROR_NONE ||
      os::AbsolutePath(aside, &to) != os::ERROR_NONE) {
    return 0;
  }
  JournalLog("Journal: Moving %s aside to %s\n", from.c_str(), to.c_str());
  return JournalAppend({{RECORD_ASIDE, from, to, ""}}) ? 1 : 0;
}

int JournalRememberScheduled(const char* from, const char* to) {
  JournalChange change;
  if (TheJournal.dir.empty()) return 1;
  if (!from) return 0;
  JournalLog("Journal: Remembering what the restart will do to %s\n", from);
  if (!JournalAppend({{RECORD_SCHEDULED, from, to ? to : "", ""}})) return 0;
  if (!to || !*to) TheJournal.scheduledDeletes.insert(JournalKeyOf(from));
  return 1;
}

int JournalRememberKey(const char* keyPath, const char* subKey) {
  JournalChange change;
  if (TheJournal.dir.empty()) return 1;
  os::RegistryKeyContent content;
  os::RegistryResult read = os::RegistryReadKey(keyPath, subKey, &content);
  // A key that is not there needs nothing put back.
  if (read.error == os::ERROR_NO_FILE && read.stage == os::REGISTRY_AT_KEY) return 1;
  if (read.error != 0) {
    JournalLog("Journal: Can't read registry key %s\\%s (error %lu)", keyPath, subKey,
               static_cast<unsigned long>(read.error));
    return 0;
  }
  std::string name = "KEY" + std::to_string(++keys);
  std::string file = JournalJoin(TheJournal.dir, name.c_str());
  JournalLog("Journal: Remembering registry key %s\\%s in %s", keyPath, subKey, name.c_str());
  if (!WriteWholeFile(file.c_str(), os::RegistryKeyContentText(content), true) ||
      os::SyncDirectory(TheJournal.dir.c_str()) != os::ERROR_NONE) {
    os::RemoveFile(file.c_str());
    return 0;
  }
  return JournalAppend({{RECORD_KEY, keyPath, subKey, name}}) ? 1 : 0;
}

int JournalMakeDirsForPath(const char* path) {
  if (!path) return 0;
  JournalChange change;
  if (TheJournal.dir.empty()) return MakeDirsForPath(path);
  std::string absolute;
  if (os::AbsolutePath(path, &absolute) != os::ERROR_NONE) return 0;
  for (const std::string& dir : JournalParentDirs(absolute)) {
    // A directory seen or made once stays for the run: only the run removes
    // anything, and never a directory.
    if (TheJournal.existingDirs.count(JournalKeyOf(dir))) continue;
    os::FileStatus status{};
    uint32_t error = os::GetFileStatus(dir.c_str(), &status);
    if (error == os::ERROR_NONE && status.isDirectory) {
      TheJournal.existingDirs.insert(JournalKeyOf(dir));
      continue;
    }
    if (error != os::ERROR_NO_FILE && error != os::ERROR_NO_PATH) return 0;
    bool recorded = JournalKnownKind(JournalKeyOf(dir)) == RECORD_NEW_DIR;
    if (!recorded && !JournalAddNewDir(dir.c_str())) return 0;
    error = os::MakeDirectory(dir.c_str());
    if (error == os::ERROR_EXISTS) {
      // Made by someone else meanwhile: not the run's to remove.
      if (!Record(RECORD_DIR_EXISTED, dir)) return 0;
    } else if (error != os::ERROR_NONE) {
      return 0;
    }
    TheJournal.existingDirs.insert(JournalKeyOf(dir));
  }
  return 1;
}

int JournalFinalize(int mode) {
  JournalChange change;
  if (TheJournal.dir.empty()) return 1;
  JournalLog("Finalizing journal [%s]: %s", ModeName(mode), TheJournal.dir.c_str());
  TheJournal.unrestored.clear();
  TheJournal.kept.clear();
  if (mode != COMMIT) {
    // A settle reported as failed may have reached the disk all the same:
    // the record names the journal again before anything is undone.
    AnchorNameAgain();
    TheJournal.unrestored = UndoFromRecords();
  }
  if (!TheJournal.unrestored.empty()) {
    // What could not be put back is still in the journal: it stays, whole,
    // for the next start to finish.
    JournalLog("Journal: %lu paths could not be put back; the journal is kept",
               static_cast<unsigned long>(TheJournal.unrestored.size()));
    TheJournal.kept = TheJournal.dir;
    Deactivate();
    return 0;
  }
  bool settled = AnchorSettle();
  // With nothing recorded there is nothing to undo: where even the settled
  // line can't be written (a full disk), emptying the record, which needs
  // no room, ends the run as well.
  if (!settled && TheJournal.recorded == 0) settled = AnchorEmpty();
  if (!settled) {
    // A commit that can't be settled is no commit: the journal stays
    // active for the undo the caller makes instead.
    if (mode == COMMIT) return 0;
    // The undo is complete; only the record could not say so. The journal
    // stays, still named, and the next start repeats the undo harmlessly
    // and removes it.
    TheJournal.kept = TheJournal.dir;
    Deactivate();
    return 1;
  }
  CloseStreams();
  Cleanup* ended = new Cleanup;
  ended->dir = TheJournal.dir;
  ended->installDir = TheJournal.installDir;
  ended->commit = mode == COMMIT;
  ended->keepLog = mode == UNDO_DEBUG;
  Deactivate();
  // Settled, the journal is needed no more: what it holds may go while the
  // run goes on, and a kill meanwhile leaves it to the next start's sweep.
  if (mode == COMMIT && leaveCleanup) {
    leaveCleanup = false;
    left = ended;
    return 1;
  }
  ended->discarded = DiscardEnded(ended);
  FinishCleanup(ended);
  return 1;
}

int JournalCommitLeavingCleanup() {
  JournalChange change;
  leaveCleanup = true;
  int committed = JournalFinalize(COMMIT);
  leaveCleanup = false;
  return committed;
}

void JournalCleanupInBackground() {
  JournalChange change;
  // Without a thread the deletion waits for JournalAwaitCleanup.
  if (left && !left->thread.joinable()) StartCleanup(left);
}

int JournalCommitInBackground() {
  int committed = JournalCommitLeavingCleanup();
  JournalCleanupInBackground();
  return committed;
}

void JournalDropCleanup() {
  JournalChange change;
  if (!left) return;
  if (left->thread.joinable()) left->thread.join();
  delete left;
  left = nullptr;
}

void JournalAwaitCleanup() {
  JournalChange change;
  if (!left) return;
  if (left->thread.joinable()) {
    left->thread.join();
  } else {
    left->discarded = DiscardEnded(left);
  }
  Cleanup* ended = left;
  left = nullptr;
  FinishCleanup(ended);
}

void JournalSetInstallDir(const char* installDir) {
  TheJournal.installDir = installDir ? installDir : "";
}

const std::vector<std::string>& JournalUnrestored() { return TheJournal.unrestored; }

const char* JournalKept() { return TheJournal.kept.empty() ? nullptr : TheJournal.kept.c_str(); }

int JournalAddNewDir(const char* directory) {
  if (TheJournal.dir.empty() || !directory) return 1;
  JournalLog("Journal: Adding new directory %s\n", directory);
  return Record(RECORD_NEW_DIR, directory) ? 1 : 0;
}
