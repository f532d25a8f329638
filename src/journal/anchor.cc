#include "journal/anchor.h"

#include <string>
#include <vector>

#include "journal/file_helpers.h"
#include "journal/journal.h"
#include "journal/journal_gate.h"
#include "journal/journal_record.h"
#include "journal/journal_state.h"
#include "journal/journal_undo.h"
#include "platform/file_stream.h"
#include "platform/files.h"

namespace {

// The anchor of the run in progress.
struct RunAnchor {
  // The file beside the manifest that names the journal while its run may
  // have changed something; empty when there is none.
  std::string path;
  std::string runDir;  // the run's temporary directory, named in the anchor
};

RunAnchor run;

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

int JournalAnchor(const char* anchorPath, const char* runDir) {
  JournalChange change;
  if (TheJournal.dir.empty() || !anchorPath) return 0;
  // Absolute: an interrupt may settle the run while a script has another
  // current directory.
  std::string anchor;
  if (os::AbsolutePath(anchorPath, &anchor) != os::ERROR_NONE) return 0;
  run.runDir = runDir ? runDir : "";
  // Known before it is written: a write that fails part-way may still have
  // left the line on disk, and the journal's end must settle it.
  run.path = anchor;
  std::string line = JournalRecordLine({RECORD_JOURNAL, TheJournal.dir, run.runDir, ""});
  if (!WriteWholeFile(anchor.c_str(), line, true)) {
    JournalLog("Journal: Can't write %s", anchorPath);
    return 0;
  }
  return 1;
}

int JournalLeftBehind(const char* anchorPath, std::string* dir) {
  dir->clear();
  JournalRecord record;
  if (!ReadAnchor(anchorPath, &record)) return 0;
  if (record.kind == RECORD_SETTLED) {
    // A settled run whose journal could not be removed: nothing to undo.
    if (JournalDiscardDir(record.path, record.second, false, true)) Release(anchorPath);
    return 0;
  }
  if (record.kind != RECORD_JOURNAL) return 0;
  *dir = record.path;
  return 1;
}

int JournalRecover(const char* anchorPath, const char* dir) {
  JournalChange change;
  TheJournal.unrestored.clear();
  TheJournal.kept = dir;
  JournalRecord anchor{};
  ReadAnchor(anchorPath, &anchor);
  std::string text;
  if (!ReadWholeFile(JournalJoin(dir, RECORDS_NAME).c_str(), &text)) {
    TheJournal.unrestored.push_back(JournalJoin(dir, RECORDS_NAME));
    return 0;
  }
  TheJournal.unrestored = JournalUndoRecords(dir, JournalRecordsOf(text));
  if (!TheJournal.unrestored.empty() || !Settle(anchorPath, dir, anchor.second)) return 0;
  TheJournal.kept.clear();
  if (JournalDiscardDir(dir, anchor.second, false, true)) Release(anchorPath);
  return 1;
}

int JournalDiscardUnused(const char* home) {
  JournalChange change;
  std::string dir = JournalJoin(home, "journal");
  std::string text;
  // Records in it mean a run may have changed something: never removed here.
  if (ReadWholeFile(JournalJoin(dir, RECORDS_NAME).c_str(), &text) &&
      !JournalRecordsOf(text).empty()) {
    return 0;
  }
  return JournalDiscardDir(dir, "", false, false) &&
                 os::RemoveEmptyDirectory(home) == os::ERROR_NONE
             ? 1
             : 0;
}

bool AnchorSettle() { return Settle(run.path, TheJournal.dir, run.runDir); }

void AnchorRelease() {
  Release(run.path);
  AnchorForget();
}

void AnchorForget() { run = RunAnchor(); }
