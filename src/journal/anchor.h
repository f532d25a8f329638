#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/journal_record.h"

// The lock record beside a manifest (its anchor): while a run may have
// changed something it names the run's journal, so that the next start finds
// the journal of a run that died and undoes it; once the run is over it
// names the journal as settled, until what the run left is gone, and then
// it is emptied.

enum AnchorState {
  ANCHOR_NONE,           // no record, or an empty one: no run left anything
  ANCHOR_JOURNAL_NAMED,  // a run may have changed something: its journal must be undone
  ANCHOR_SETTLED,        // a run is over; its journal and directory may still need removing
  ANCHOR_UNREADABLE,     // the record could not be read: nothing may be assumed of it
};

struct AnchorRecord {
  AnchorState state = ANCHOR_NONE;
  std::string journal;  // the journal directory the record names
  std::string runDir;   // the run's own temporary directory, or empty
  std::string runId;    // the run's id, which the journal's first record repeats
  uint32_t error = 0;   // why the record could not be read (ANCHOR_UNREADABLE)
};

// Reads the record at anchorPath. A missing file, an empty one and one
// whose only line a crash cut short are ANCHOR_NONE: a run writes its
// record before it changes anything.
AnchorRecord AnchorRead(const char* anchorPath);

// Writes a record naming the journal, its run id and runDir, the run's own
// temporary directory (or null), into anchorPath and waits until it is on
// stable storage. 1, or 0 when it can't be written (the run must then change
// nothing).
int JournalAnchor(const char* anchorPath, const char* runDir);

// What makes a record not to be acted on, checked before anything it names
// is touched: its journal directory and RECORDS must be a directory and a
// file reached through no link, owned by the running account (or root,
// SYSTEM, Administrators) and writable by no one else, and the journal's
// first record must repeat the record's run id. Empty when it may be used;
// else the reason, naming the file ("The journal `…' is owned by uid 65534").
std::string AnchorDistrust(const AnchorRecord& record);

// Removes what a settled record names (the journal, the run's directories),
// then empties the record at anchorPath. 1 when all is gone.
int AnchorFinishSettled(const char* anchorPath, const AnchorRecord& record);

// What JournalRecover achieved.
enum RecoveryResult {
  RECOVERY_INCOMPLETE = 0,  // something could not be put back
  RECOVERY_DONE = 1,        // undone, settled, and all of it deleted
  RECOVERY_DONE_LEFT = 2,   // undone; the record could not be settled, or the
                            // journal or the run's directory not deleted
                            // whole: the next start deletes what is left
};

// Finishes the undo of the journal that record (read from anchorPath) names,
// left by a run that died or could not finish its undo; then settles the
// record, discards the journal and the run's directory, and empties the
// record. RECOVERY_INCOMPLETE when something could not be put back
// (JournalUnrestored() tells what), keeping both. Safe to repeat.
RecoveryResult JournalRecover(const char* anchorPath, const AnchorRecord& record);

// Gives up, at the administrator's word, what the last JournalRecover of
// record could not put back: settles the record and empties it, so that no
// start undoes that run again. The journal's directory stays where it is,
// with the copies it saved, for the administrator to look at. 1 when the
// record is settled.
int JournalAcceptLoss(const char* anchorPath, const AnchorRecord& record);

// Removes home, a private directory a run made for its journal, when that
// journal holds no record: what a run left that died before it recorded
// anything, or after its journal was settled. The caller keeps it when a
// record names it or could not be read. 1 when removed; 0 when it holds
// records, or can't be removed.
int JournalDiscardUnused(const char* home);

// Empties the record of this run's settled journal once the run's temporary
// directory is gone, so that until then the next start can still find it.
void JournalReleaseAnchor();

// Appends the settled line for the active journal to its run's anchor, if it
// has one: from then on no start may undo the run. False when that could not
// be made durable; such a settle is never trusted (see AnchorNameAgain).
bool AnchorSettle();

// After a settle that failed, writes the record naming the journal again,
// durably, so that an undo that ends incomplete leaves a record the next
// start finishes; true when there was nothing to do or it is written.
bool AnchorNameAgain();

// Empties the record durably, for a run that recorded nothing and so leaves
// nothing to undo; true when done.
bool AnchorEmpty();

// The active journal's directories are gone: the record may be emptied
// once the run's temporary directory is too.
void AnchorMarkReleasable();

// Forgets the run's anchor without touching it.
void AnchorForget();

// The records of the journal in dir as RECORDS holds them, in order, the
// run's id left out and a damaged line never taken; false when it can't be
// read.
bool JournalReadRecords(const std::string& dir, std::vector<JournalRecord>* records);
