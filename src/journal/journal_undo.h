#pragma once

#include <string>
#include <vector>

#include "journal/journal_record.h"

// Putting back what a journal's records say a run changed. Used by the run's
// own undo and by the recovery of a run that died; doing it twice does no
// harm, so a recovery that is itself cut short can simply start again.

// The place of an absolute path's backup in the journal directory dir:
// dir\X\rest for X:\rest, and dir/_/rest for /rest where there are no drives.
// False for a path with no root a backup could be put back onto (a share).
bool JournalBackupPath(const std::string& dir, const std::string& path, std::string* backup);

// The place in the journal directory dir of a file moved there under name:
// a plain name, or a plain sub-directory and a plain name in it, as runs
// that spread their moved files over sub-directories record them. False for
// any other name, which is never read: a record must not lead out of dir.
bool JournalMovedPath(const std::string& dir, const std::string& name, std::string* moved);

// Undoes records: takes back what the run scheduled for the restart, removes
// the files it created, then the directories it made, then puts saved files
// back with their mode and time, then saved registry keys. Returns the
// paths it could not put back; empty when the undo is complete.
std::vector<std::string> JournalUndoRecords(const std::string& dir,
                                            const std::vector<JournalRecord>& records);
