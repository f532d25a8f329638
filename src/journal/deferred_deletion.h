#pragma once

// What a deletion leaves for the next restart is noted and listed there.
#include "journal/held_files.h"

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
