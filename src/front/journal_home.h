#pragma once

#include <string>

// Starts the directory the journal is kept in: the run's temporary directory,
// unless that lies where a restart empties it; then a new private directory
// beside the manifest (or in its state directory), so that the next start can
// still undo a run that died. Its path, or null when none could be made.
const char* MakeJournalHome();

// The private directory MakeJournalHome made; empty when the journal lies in
// the temporary directory, or when none was made.
const std::string& JournalHomeMade();

// Removes the private directory made beside the manifest for the journal,
// once nothing of the journal is left in it (none is kept for the next start).
void DiscardJournalHome();
