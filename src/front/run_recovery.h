#pragma once

struct Hive;

// Looks for a removal that died, or could not finish its undo, on the
// installation of Settings.ManifestPath, and finishes its undo before the
// command goes on: the saved files come back with their modes and times,
// what it created goes, its restart-time work is cancelled, and the manifest
// and uninstall key are put back. Says so on the console and in the install
// log at logPath, first and after. Called with the run lock held. 0 when
// there was nothing to do or the undo is done, and then tree holds the
// manifest as it now is; RUN_EXIT_INCOMPLETE when the undo could not finish
// (the journal is kept for the next start) for a removal, while a listing
// goes on saying that a recovery is pending, and with -a the loss is
// accepted and the journal settled; RUN_EXIT_NOT_STARTED when the lock
// record can't be read or names a journal that is not to be trusted (all is
// left as it is), or 2 when the manifest can't be read again.
int RecoverInterruptedRun(Hive* tree, const char* logPath, bool removal);
