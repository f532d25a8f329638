#pragma once

#include <string>

// The lock record beside a manifest (its anchor): while a run may have
// changed something it names the run's journal, so that the next start finds
// the journal of a run that died and undoes it; once the run is over it
// names the journal as settled, and then it is emptied.

// Writes a record naming the journal, and runDir, the run's own temporary
// directory (or null), into anchorPath (beside the manifest) and waits until
// it is on stable storage, so that the next start finds the journal of a run
// that died, and removes runDir too once it is empty. The journal clears it
// when the run is settled. 1, or 0 when it can't be written (the run must
// then change nothing).
int JournalAnchor(const char* anchorPath, const char* runDir);

// Reads an anchor left beside a manifest: 1 with *dir the journal of a run
// that did not settle, 0 when there is none (no file, empty, or damaged).
int JournalLeftBehind(const char* anchorPath, std::string* dir);

// Finishes the undo of the journal dir that anchorPath names, left by a run
// that died or could not finish its undo; then clears the anchor and
// discards the journal. 1 when done; 0 when something could not be put back
// (JournalUnrestored() tells what), keeping both. Safe to repeat.
int JournalRecover(const char* anchorPath, const char* dir);

// Removes home, a private directory a run made for its journal, when no
// anchor names its journal and that journal holds no record: what a run left
// that died before it recorded anything, or after its journal was settled.
// 1 when removed; 0 when it holds records, or can't be removed.
int JournalDiscardUnused(const char* home);

// Appends the settled line for the active journal to its run's anchor, if it
// has one: from then on no start may undo the run. False when that could not
// be made durable.
bool AnchorSettle();

// Empties the run's anchor once its journal is gone, and forgets it.
void AnchorRelease();

// Forgets the run's anchor without touching it.
void AnchorForget();
