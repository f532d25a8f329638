#pragma once

#include <cstdint>
#include <string>

// Files that a running program holds. Windows lets such a file be renamed
// but neither deleted nor written over, so the run moves it aside under a
// name of its own or writes beside it, leaves the rest to the next restart,
// and lists that work in the installation's locked-file list
// InstallOXR/locked.log, which the restart deletes too.

// How many aside names a held file may take: its name with one to ten "X".
constexpr int HELD_ASIDE_NAMES = 10;

// The n-th aside name of path (n from 1 to HELD_ASIDE_NAMES): its name with
// n "X" added.
std::string HeldAsideName(const std::string& path, int n);

// The first aside name of path that is not there; empty when all are taken.
std::string FreeHeldAside(const std::string& path);

// installDir/InstallOXR/locked.log; empty when there is no install directory
// to put it in (a list in the file-system root would serve nobody).
std::string LockedListPath(const char* installDir);

// Schedules the deletion of path at the next restart, recorded in the
// journal first so that an undo takes it back. 0, else the win32 error:
// ERROR_DENIED when the journal could not record it (*recorded, which may be
// null, is false then; errno may tell why), otherwise the scheduling's.
uint32_t ScheduleHeldDelete(const char* path, bool* recorded = nullptr);

// Schedules target's deletion and then aside's rename onto target at the
// next restart, both recorded first. The delete is never left scheduled
// without the rename that follows it. 0 or the win32 error, as above.
uint32_t ScheduleHeldReplace(const char* target, const char* aside);

// Notes in the run's record that path is deleted at the next restart, and
// that the run left work for it.
void NoteHeldDelete(const std::string& path);

// Notes that target is deleted and aside renamed onto it at the next restart.
void NoteHeldReplace(const std::string& target, const std::string& aside);

// Appends the "Delete: " line of path to the locked-file list at list. True
// when written.
bool ListHeldDelete(const std::string& list, const std::string& path);

// Appends the "Delete: " and "Rename: " lines of target's replacement by
// aside to the locked-file list at list. True when written.
bool ListHeldReplace(const std::string& list, const std::string& target, const std::string& aside);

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
