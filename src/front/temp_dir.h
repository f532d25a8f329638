#pragma once

#include <string>

// The directory in which the run's temporary directory is made: the one named
// by TMP when that names an existing directory, else the current directory,
// when it passes the trust check; else the manifest's own directory in the
// state directory. Absolute; empty when none is safe.
std::string TempDirLocation();

// Makes a new private directory, prefix followed by a number, in
// TempDirLocation() and makes Settings.TempDir own its absolute path. 1 when
// it was made; 0 (TempDir absent) otherwise.
int MakeTempDir(const char* prefix);

// Removes Settings.TempDir with everything in it and makes it absent; with
// DebugKeep it only prints "Leaking temp dir: %s\n" and keeps it. Once it is
// gone (or kept on purpose) the lock record of a settled run is emptied.
// With keepName, for an end on another thread than the main flow's,
// Settings.TempDir goes on naming the removed directory: the main flow may
// be reading it still, and the process ends right after.
void DiscardTempDir(bool keepName = false);

// After a commit that left its deletion (JournalCommitLeavingCleanup): hands
// that deletion, the removal of Settings.TempDir and of the journal's home
// to a detached child that keeps the run's lock, so that the run ends
// without waiting for them; DiscardTempDir then leaves them to the child.
// Where no child can be had, the deletion goes on a thread of the run, and
// DiscardTempDir waits for it.
void DetachRunCleanup();
