#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/backup.h"
#include "platform/files.h"

// The process-wide transaction journal: before any file of the installation
// is changed its content is saved in the journal directory, and the files and
// directories the run creates are recorded, so that the run can be committed
// (the journal thrown away) or undone. Every record is on stable storage
// before the change it covers, so that a run that dies can still be undone at
// the next start. Every path is made absolute against the current directory
// before it is recorded. The saving of a file before it changes is declared
// in backup.h, which comes with this header.
enum { UNDO = 0, UNDO_DEBUG = 1, COMMIT = 2 };

// Starts the journal in baseDir/journal (one directory made, parents not);
// 1 when started, 0 for null, an active journal, a directory not made, or
// records that can't be written.
int JournalStart(const char* baseDir);

// Records, before path is renamed to aside, that a program holds it, so that
// the undo renames it back, even while the program runs; aside itself must
// be recorded as new first. 1, or 0 when it can't be recorded (then path
// must not be renamed).
int JournalRememberAside(const char* path, const char* aside);

// Records, before it is scheduled, that the next restart is to delete from
// (to null or empty) or rename it to to; the undo takes it back. A path
// scheduled for deletion that the run writes again later has its delete
// taken back first. 1, or 0 when it can't be recorded (then it must not be
// scheduled).
int JournalRememberScheduled(const char* from, const char* to);

// Saves the registry key keyPath\subKey, its values and sub-keys, before it
// is deleted; the undo writes it back. 1 when saved, when the key is not
// there, or inactive; 0 when it can't be read or saved (then it must stay).
int JournalRememberKey(const char* keyPath, const char* subKey);

// Makes every missing directory on the way to path's last component, each
// recorded before it is made; 1 when all exist, 0 at the first that can't be
// recorded or made. Without a journal it only makes them.
int JournalMakeDirsForPath(const char* path);

// Names the installation whose locked-file list (InstallOXR/locked.log) is
// to name each held file that the commit leaves to the restart; kept until
// the journal ends.
void JournalSetInstallDir(const char* installDir);

// Ends the journal: COMMIT discards it; UNDO (and any other value) removes
// what the run created and puts the saved files back, then discards it;
// UNDO_DEBUG undoes and keeps LOG and the backups. The anchor is cleared
// before the journal goes. 1 when that is done (or the journal is inactive).
// 0 for an undo that could not put everything back: the journal is then kept
// whole, with its anchor, for the next start. 0 for a COMMIT whose anchor
// can't be cleared: the journal stays active, and the caller undoes instead.
int JournalFinalize(int mode);

// Commits as JournalFinalize(COMMIT) does, but once the commit is settled
// leaves the deletion of what the journal holds (the files the run moved
// there) to a thread of its own, so that the run goes on meanwhile: nothing
// of a committed journal is needed after its settle. JournalAwaitCleanup
// finishes it; a process that ends first leaves the rest to the next
// start, which sweeps what a settled record names. Returns as
// JournalFinalize(COMMIT) does.
int JournalCommitInBackground();

// Commits as JournalFinalize(COMMIT) does, but leaves the deletion of what
// the journal holds for later: JournalCleanupInBackground starts it on a
// thread, JournalAwaitCleanup makes it, and JournalDropCleanup leaves it to
// another process that took it over. Returns as JournalFinalize(COMMIT).
int JournalCommitLeavingCleanup();

// Starts the deletion a commit left on a thread of its own; where no
// thread can be had, JournalAwaitCleanup makes it.
void JournalCleanupInBackground();

// Forgets the deletion a commit left, unmade: a child process that holds
// the run's lock makes it instead, from its own copy of this process.
void JournalDropCleanup();

// Makes the deletion a commit left, or waits for it on its thread, then
// does what ends a commit after it: a file that a program still holds is
// scheduled for the restart and listed, and the lock record may be emptied
// once the journal is gone. Returns at once when nothing was left.
void JournalAwaitCleanup();

// The paths the last undo could not put back.
const std::vector<std::string>& JournalUnrestored();

// The journal directory that the last undo or recovery kept because it could
// not finish; null when none was kept.
const char* JournalKept();

// Records directory as one the run is about to make, while active; 1, or 0
// when the record can't be written.
int JournalAddNewDir(const char* directory);
