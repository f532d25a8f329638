#pragma once

// Deletes path now, or, when a running program holds the file (a sharing
// violation), or path is a directory, schedules it for deletion at the next
// restart and appends a "Delete: " line to the locked-file list
// installDir/InstallOXR/locked.log. 1 when path is gone, was not there, or is
// scheduled; 0 when the delete failed for any other reason (nothing is
// scheduled then) or the scheduling failed. Reports only to the install log.
int DeleteNowOrAtReboot(const char* path, const char* installDir);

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
