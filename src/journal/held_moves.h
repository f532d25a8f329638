#pragma once

#include <string>
#include <vector>

#include "journal/journal_record.h"

// A committed run's journal whose removal left files behind that a running
// program holds: Windows lets such a file be renamed but not deleted.

// Deletes every file that moved into the journal dir (its records say which)
// and is still there; one that a running program holds is renamed back to
// the directory it came from, under a name of its own, and scheduled for
// deletion at the next restart, so that nothing of the run stays in its
// temporary directory. The new names of those scheduled are added to
// *scheduled, for the locked-file list. True when any was deleted or
// scheduled.
bool ScheduleHeldMoves(const std::string& dir, const std::vector<JournalRecord>& records,
                       std::vector<std::string>* scheduled);
