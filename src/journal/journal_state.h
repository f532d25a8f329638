#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "journal/journal_record.h"
#include "platform/file_stream.h"
#include "platform/files.h"

// The state of the process-wide journal that its parts share: the records
// (journal.cc), the saved copies and moves (backup.cc) and the lock record
// that names the journal (anchor.cc). Not for use outside journal/.

constexpr char RECORDS_NAME[] = "RECORDS";
constexpr char LOG_NAME[] = "LOG";

// What the journal knows of a file recorded as moving there.
struct MovingFile {
  int number = 0;      // its place in the journal (its name) once recorded; 0 before
  bool moved = false;  // saved: moved whole, or copied where it can't move
  // It moved whole as the run deleted it, and nothing has been recorded at
  // its path since: the run left the path empty. Only a delete's move
  // counts: the files deleted lie in the installation, where no open
  // follows a link or waits on a FIFO.
  bool vacated = false;
  // What it was when it was recorded: a file written in its place later
  // takes its owner and mode.
  bool hasStatus = false;
  os::FileStatus status{};
};

// What one path is to the journal.
struct KnownPath {
  // Saved, new, or a directory the run made, once on stable storage; 0
  // before. A later change of a new file is no change of the installation.
  char kind = 0;
  MovingFile moving;  // for a file recorded as moving into the journal
};

struct JournalState {
  std::string dir;    // empty while inactive
  std::string runId;  // RUN_ID_DIGITS random hex digits, the journal's first record
  std::string logPath;
  std::string recordsPath;
  // Both kept open for the run: every record is appended and made durable
  // before the change it covers; LOG goes out with it.
  os::Stream* records = nullptr;
  os::Stream* log = nullptr;
  // A record that could not be written may lie half on disk: nothing is
  // appended after it, so the run changes nothing more.
  bool broken = false;
  // How many records are on stable storage. The records themselves are
  // read back from RECORDS by an undo: a run of many thousand files would
  // otherwise hold each one twice.
  size_t recorded = 0;
  // What each path is to the journal, by JournalKeyOf: one entry a path,
  // since a run changes tens of thousands of them.
  std::unordered_map<std::string, KnownPath> known;
  std::vector<std::string> unrestored;  // what the last undo could not put back
  std::string kept;                     // the journal that undo left in place; empty when none
  // Directories of the installation known to exist, by JournalKeyOf.
  std::set<std::string> existingDirs;
  // Paths the run has scheduled for deletion at the restart, by JournalKeyOf.
  std::set<std::string> scheduledDeletes;
  // The installation whose locked-file list names what a commit leaves to
  // the restart; empty when the run named none.
  std::string installDir;
};

// The one journal of the process. A global, and not a handle passed down:
// the interrupt handling must undo the run from the console's control
// thread or a signal, where nothing can be handed to it; and every change
// the run makes, in whatever layer, is recorded in the one journal that the
// lock record names, so a second one in a process would mean nothing. The
// records (journal.cc), the saved copies (backup.cc) and the lock record
// (anchor.cc) reach it through the functions below, which need nothing
// above them.
extern JournalState TheJournal;

// What the path at key (JournalKeyOf) is to the journal: 0 when nothing of
// it is on stable storage yet, else its record's kind.
char JournalKnownKind(const std::string& key);

// dir, the platform's separator, then name.
std::string JournalJoin(const std::string& dir, const char* name);

// The key under which a path is known: Windows names are the same whatever
// their case, and a second save under another spelling would overwrite the
// first backup with changed content.
std::string JournalKeyOf(const std::string& path);

// The directories above path's last component, outermost first, without the
// root ("/a/b/f" gives "/a" and "/a/b"; "C:\a\f" gives "C:\a").
std::vector<std::string> JournalParentDirs(const std::string& path);

// Appends records and makes them durable with one flush; false (and the
// journal broken) when that fails. Only records on stable storage count.
bool JournalAppend(const std::vector<JournalRecord>& records);

// Waits until the file at path, content and status, is on stable storage.
bool JournalSyncFile(const std::string& path);

// Appends one time-stamped line to LOG; while inactive, or when LOG can't be
// written, writes it to the install log as LogWrite does.
void JournalLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Removes a journal directory whose work is over; for a run that is gone
// (withParents), also the private directory it made for the journal, once it
// is empty, and its temporary directory runDir with all in it. Only a directory named as a journal
// is ever removed whole. False when it could not be removed.
bool JournalDiscardDir(const std::string& dir, const std::string& runDir, bool keepLog,
                       bool withParents);
