#pragma once

// Deletes path now (an empty directory too; one that is not empty stays),
// or, when a running program holds the file or the directory (a sharing
// violation, or a directory denied), schedules it for deletion at the next
// restart and appends a "Delete: " line to the
// locked-file list installDir/InstallOXR/locked.log. 1 when path is gone, was not there, or is
// scheduled; 0 when the delete failed for any other reason (nothing is
// scheduled then) or the scheduling failed. Reports only to the install log.
// With preview (the run's changes withheld), a file that the journal takes
// while a program still holds it is foreseen as the run's commit will find
// it: deleted at the restart beside its old place, under its name with "X"
// added; once per path, since whatever the run writes there later is new.
int DeleteNowOrAtReboot(const char* path, const char* installDir, bool preview = false);

// Appends "Delete: path" to the locked-file list installDir/InstallOXR/
// locked.log, for a path already scheduled for deletion at the next restart;
// a list that can't be written is named in the install log.
void ListDeleteAtRestart(const char* path, const char* installDir);

// Notes that the run left work for the next restart.
void NoteRestartWork();

// True when this run left work for the next restart.
bool RestartWorkLeft();

// Appends the formatted lines to the locked-file list at listPath; a list that
// does not exist yet is first scheduled for deletion at the next restart.
// Opened, written, flushed and closed on every call. 1 when written, else 0
// (the caller reports "Can't append to file: %s\n" by its own route).
int LockedListAppend(const char* listPath, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
