#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

// The saved copies and moves of the run's files (backup.cc), kept in the
// process-wide journal that journal.h starts and ends. While the journal is
// inactive each call records nothing and succeeds.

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

// Fills *status with the owner, mode and attributes that path had when it
// was recorded as a file to delete, once it has moved into the journal (or
// been copied there); 1 then, 0 otherwise. A file written in its place takes
// them, as the one it replaces.
int JournalSavedStatus(const char* path, os::FileStatus* status);

// Forgets the saved copies and moves of the run that ends.
void BackupReset();
