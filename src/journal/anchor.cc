#include "journal/anchor.h"

#include <string>
#include <vector>

#include "base/path_text.h"
#include "journal/file_helpers.h"
#include "journal/journal_gate.h"
#include "journal/journal_record.h"
#include "journal/journal_state.h"
#include "journal/journal_undo.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/ownership.h"
#include "platform/trust.h"

namespace {

// The anchor of the run in progress, kept past the journal's end until the
// run's temporary directory is gone.
struct RunAnchor {
  // The file beside the manifest that names the journal while its run may
  // have changed something; empty when there is none.
  std::string path;
  std::string runDir;         // the run's temporary directory, named in the anchor
  bool settleFailed = false;  // a settle was reported failed: it may or may not be on disk
  bool releasable = false;    // settled and the journal gone: only runDir is left
};

RunAnchor run;

// Appends line to the anchor durably; false when any step failed, the
// close included: a settle reported so is never trusted.
bool Append(const std::string& anchor, const std::string& line) {
  os::Stream* file;
  if (os::StreamOpen(anchor.c_str(), "ab", &file) != 0) return false;
  bool written =
      os::StreamWrite(file, line.data(), line.size()) == 0 && os::StreamFlush(file, true) == 0;
  return os::StreamClose(file) == 0 && written;
}

// The run is over, committed or undone: from now on no start may undo it.
// The anchor still names the journal, now as settled, so that a journal or
// a directory whose removal fails or is cut short is removed by the next
// start. The line is appended after the one that named the journal: a write
// cut by a crash leaves that one whole, and the run is simply not settled.
bool Settle(const std::string& anchor, const AnchorRecord& record) {
  if (anchor.empty()) return true;
  if (Append(anchor,
             JournalRecordLine({RECORD_SETTLED, record.journal, record.runDir, record.runId}))) {
    return true;
  }
  JournalLog("Journal: Can't settle %s", anchor.c_str());
  return false;
}

// Once all it names is gone, the anchor is emptied; a failure only leaves
// the next start a settled record to find nothing for.
void Release(const std::string& anchor) {
  if (!anchor.empty()) WriteWholeFile(anchor.c_str(), "", false);
}

// The whole text of the file at path; 0, or the error of the open or read.
uint32_t ReadText(const char* path, std::string* text) {
  text->clear();
  os::Stream* file;
  if (uint32_t error = os::StreamOpen(path, "rb", &file)) return error;
  char piece[4096];
  size_t got = 0;
  uint32_t error = 0;
  do {
    error = os::StreamRead(file, piece, sizeof piece, &got);
    text->append(piece, error ? 0 : got);
  } while (!error && got == sizeof piece);
  os::StreamClose(file);
  return error;
}

AnchorRecord RecordOfThisRun() {
  return {ANCHOR_JOURNAL_NAMED, TheJournal.dir, run.runDir, TheJournal.runId, 0};
}

// Why the entry at path must not be trusted, or empty: it must be of the
// kind wanted, reached through no link, owned by the running account (or the
// system's) and writable by no one else. A missing entry is no reason.
std::string EntryDistrust(const char* what, const std::string& path, bool directory) {
  os::Ownership owner{};
  uint32_t error = os::GetOwnership(path.c_str(), &owner);
  if (error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) return "";
  std::string named = std::string(what) + " `" + path + "'";
  if (error != 0) return named + " can't be looked at (win32 error " + std::to_string(error) + ")";
  if (owner.isLink) return named + " is a link";
  if (directory ? !owner.isDirectory : !owner.isRegular) {
    return named + (directory ? " is not a directory" : " is not a regular file");
  }
  if (!owner.ownerTrusted) return named + " is owned by " + owner.owner;
  if (owner.othersMayWrite) return named + " is writable by others";
  return "";
}

// Why the journal's records do not belong to the record's run, or empty.
std::string RunIdDistrust(const AnchorRecord& record) {
  std::string records = JournalJoin(record.journal, RECORDS_NAME);
  std::string text;
  uint32_t error = ReadText(records.c_str(), &text);
  // A settled journal may be half removed already, its RECORDS first.
  if (record.state == ANCHOR_SETTLED &&
      (error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH)) {
    return "";
  }
  std::string named = "The journal `" + records + "'";
  if (error != 0) return named + " can't be read (win32 error " + std::to_string(error) + ")";
  std::vector<JournalRecord> all = JournalRecordsOf(text);
  if (record.runId.size() < RUN_ID_DIGITS || all.empty() || all.front().kind != RECORD_RUN ||
      all.front().path != record.runId) {
    return named + " does not carry the lock record's run id";
  }
  return "";
}

}  // namespace

std::string AnchorDistrust(const AnchorRecord& record) {
  if (record.state != ANCHOR_JOURNAL_NAMED && record.state != ANCHOR_SETTLED) return "";
  std::vector<char> home(record.journal.size() + 1);
  PathDirPart(record.journal.c_str(), home.data(), home.size());
  for (std::string reason :
       {EntryDistrust("The journal's directory", home.data(), true),
        EntryDistrust("The journal", record.journal, true),
        EntryDistrust("The journal", JournalJoin(record.journal, RECORDS_NAME), false),
        record.runDir.empty() ? "" : EntryDistrust("The run's directory", record.runDir, true)}) {
    if (!reason.empty()) return reason;
  }
  // Every directory above the journal too: one that another account can
  // change could have put a planted journal under the recorded name.
  std::string problem;
  uint32_t error =
      os::CheckDirectoryTrust(record.journal.c_str(), os::TrustUse::OwnFiles, &problem);
  if (error != 0 && error != os::ERROR_NO_FILE && error != os::ERROR_NO_PATH) {
    return "The journal `" + record.journal + "' is not in a safe place: " +
           (problem.empty() ? "win32 error " + std::to_string(error) : problem);
  }
  return RunIdDistrust(record);
}

AnchorRecord AnchorRead(const char* anchorPath) {
  AnchorRecord anchor;
  std::string text;
  uint32_t error = ReadText(anchorPath, &text);
  // No record, and no directory that would hold one (a preview makes neither).
  if (error == os::ERROR_NO_FILE || error == os::ERROR_NO_PATH) return anchor;
  if (error != 0) {
    anchor.state = ANCHOR_UNREADABLE;
    anchor.error = error;
    return anchor;
  }
  // The last whole line tells: a settled line follows the one it settles.
  std::vector<JournalRecord> records = JournalRecordsOf(text);
  if (records.empty()) return anchor;
  const JournalRecord& last = records.back();
  if (last.kind != RECORD_JOURNAL && last.kind != RECORD_SETTLED) return anchor;
  anchor.state = last.kind == RECORD_JOURNAL ? ANCHOR_JOURNAL_NAMED : ANCHOR_SETTLED;
  anchor.journal = last.path;
  anchor.runDir = last.second;
  anchor.runId = last.third;
  return anchor;
}

int JournalAnchor(const char* anchorPath, const char* runDir) {
  JournalChange change;
  if (TheJournal.dir.empty() || !anchorPath) return 0;
  // Absolute: an interrupt may settle the run while a script has another
  // current directory.
  std::string anchor;
  if (os::AbsolutePath(anchorPath, &anchor) != os::ERROR_NONE) return 0;
  run = RunAnchor();
  run.runDir = runDir ? runDir : "";
  // Known before it is written: a write that fails part-way may still have
  // left the line on disk, and the journal's end must settle it.
  run.path = anchor;
  if (!WriteWholeFile(
          anchor.c_str(),
          JournalRecordLine({RECORD_JOURNAL, TheJournal.dir, run.runDir, TheJournal.runId}),
          true)) {
    JournalLog("Journal: Can't write %s", anchorPath);
    return 0;
  }
  return 1;
}

int AnchorFinishSettled(const char* anchorPath, const AnchorRecord& record) {
  JournalChange change;
  if (!JournalDiscardDir(record.journal, record.runDir, false, true)) return 0;
  Release(anchorPath);
  return 1;
}

bool JournalReadRecords(const std::string& dir, std::vector<JournalRecord>* records) {
  std::string text;
  if (ReadText(JournalJoin(dir, RECORDS_NAME).c_str(), &text) != 0) return false;
  *records = JournalRecordsOf(text);
  // The first record is the run's id, which names the run, not a change.
  if (!records->empty() && records->front().kind == RECORD_RUN) records->erase(records->begin());
  return true;
}

RecoveryResult JournalRecover(const char* anchorPath, const AnchorRecord& record) {
  JournalChange change;
  const std::string& dir = record.journal;
  TheJournal.unrestored.clear();
  TheJournal.kept = dir;
  std::vector<JournalRecord> records;
  if (!JournalReadRecords(dir, &records)) {
    TheJournal.unrestored.push_back(JournalJoin(dir, RECORDS_NAME));
    return RECOVERY_INCOMPLETE;
  }
  TheJournal.unrestored = JournalUndoRecords(dir, records);
  if (!TheJournal.unrestored.empty()) return RECOVERY_INCOMPLETE;
  // The undo is complete. Where only the record could not say so, the
  // journal stays whole, and the next start repeats the undo harmlessly or,
  // if the settled line reached the disk after all, deletes it.
  TheJournal.kept.clear();
  if (!Settle(anchorPath, record)) return RECOVERY_DONE_LEFT;
  // Settled, whatever the deletion meets is left to the next start, which
  // deletes it and never undoes again.
  return AnchorFinishSettled(anchorPath, record) ? RECOVERY_DONE : RECOVERY_DONE_LEFT;
}

int JournalAcceptLoss(const char* anchorPath, const AnchorRecord& record) {
  JournalChange change;
  if (!Settle(anchorPath, record)) return 0;
  Release(anchorPath);
  return 1;
}

int JournalDiscardUnused(const char* home) {
  JournalChange change;
  std::string dir = JournalJoin(home, "journal");
  std::string text;
  // Records in it mean a run may have changed something: never removed here.
  // A RECORDS file that can't be read may hold them.
  uint32_t error = ReadText(JournalJoin(dir, RECORDS_NAME).c_str(), &text);
  if (error != 0 && error != os::ERROR_NO_FILE && error != os::ERROR_NO_PATH) return 0;
  for (const JournalRecord& record : JournalRecordsOf(text)) {
    if (record.kind != RECORD_RUN) return 0;
  }
  return JournalDiscardDir(dir, "", false, false) &&
                 os::RemoveEmptyDirectory(home) == os::ERROR_NONE
             ? 1
             : 0;
}

void JournalReleaseAnchor() {
  if (run.releasable) Release(run.path);
  run = RunAnchor();
}

bool AnchorSettle() {
  if (run.path.empty()) return true;
  bool settled = Settle(run.path, RecordOfThisRun());
  run.settleFailed = run.settleFailed || !settled;
  return settled;
}

bool AnchorNameAgain() {
  if (run.path.empty() || !run.settleFailed) return true;
  // Appended, not written over: a write cut short leaves the lines before
  // it whole, and the run has not begun to undo yet.
  AnchorRecord named = RecordOfThisRun();
  if (!Append(run.path,
              JournalRecordLine({RECORD_JOURNAL, named.journal, named.runDir, named.runId}))) {
    JournalLog("Journal: Can't name the journal again in %s", run.path.c_str());
    return false;
  }
  run.settleFailed = false;
  return true;
}

bool AnchorEmpty() {
  if (run.path.empty() || !WriteWholeFile(run.path.c_str(), "", true)) return false;
  run.settleFailed = false;
  return true;
}

void AnchorMarkReleasable() { run.releasable = true; }

void AnchorForget() { run = RunAnchor(); }
