#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

// The process-wide transaction journal: before any file of the installation
// is changed its content is saved in the journal directory, and the files and
// directories the run creates are recorded, so that the run can be committed
// (the journal thrown away) or undone. Every record is on stable storage
// before the change it covers, so that a run that dies can still be undone at
// the next start. Every path is made absolute against the current directory
// before it is recorded.
enum { UNDO = 0, UNDO_DEBUG = 1, COMMIT = 2 };

// Starts the journal in baseDir/journal (one directory made, parents not);
// 1 when started, 0 for null, an active journal, a directory not made, or
// records that can't be written.
int JournalStart(const char* baseDir);

// Records path before it is written, replaced or deleted: an existing file is
// copied into the journal once, with its mode and time; a missing one is
// recorded as new. 1 when recorded (now or before) or inactive; 0 for null,
// a failed backup copy or record, or something there that can't be saved.
// Nothing about path may change after a 0.
int JournalRemember(const char* path);

// Records every path as JournalRemember does, making the whole batch durable
// with one flush; 1 when all are recorded, 0 at the first that can't be.
int JournalRememberAll(const std::vector<std::string>& paths);

// Records every path as JournalRememberAll does, for paths the run is about
// to delete: an existing file is not copied but recorded as one that
// JournalMoveAside moves into the journal, where it is its own backup; a
// delete then costs no copy. 1 when all are recorded, 0 at the first that
// can't be.
int JournalRememberDeletions(const std::vector<std::string>& paths);

// Deletes a file that JournalRememberDeletions recorded by moving it into
// the journal: 1 when moved (path is gone). 0 when the caller deletes it:
// nothing recorded it so, it was moved before, it is not there, or it could
// not be moved and a whole copy is saved instead. -1 when it can't be saved
// at all: it must then stay.
int JournalMoveAside(const char* path);

// True when the file at path moved whole into the journal for its delete
// and nothing has been recorded at path since: the run left the path
// empty, so a look at it could only find it missing.
bool JournalVacated(const char* path);

// True when the last JournalMoveAside found its file saved for its delete
// before (moved whole, or copied): a path then found gone is in the journal.
bool JournalSavedBefore();
// Records, before path is renamed to aside, that a program holds it, so that
// the undo renames it back, even while the program runs; aside itself must
// be recorded as new first. 1, or 0 when it can't be recorded (then path
// must not be renamed).
int JournalRememberAside(const char* path, const char* aside);

// Fills *status with the owner, mode and attributes that path had when it
// was recorded as a file to delete, once it has moved into the journal (or
// been copied there); 1 then, 0 otherwise. A file written in its place takes
// them, as the one it replaces.
int JournalSavedStatus(const char* path, os::FileStatus* status);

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

// Appends one time-stamped line to LOG; while inactive, or when LOG can't be
// written, writes it to the install log as LogWrite does.
void JournalLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Records directory as one the run is about to make, while active; 1, or 0
// when the record can't be written.
int JournalAddNewDir(const char* directory);
