#pragma once

// Ends the run however it ends: writes the -j result and, for a removal (a
// preview excepted), the history line and the system log's entry. exitCode
// is the tool's own code; interrupted for the end that an interrupt or a
// fault signal brought. Returns the code the process ends with: exitCode, or
// with -x its counterpart in the installer convention.
int FinishRun(int exitCode, bool interrupted, bool fromInterrupt);

// The installer convention's code for a run that ended with outcome (as the
// result names it) and the tool's exitCode: 0 committed or nothing to do,
// 3010 committed with a restart needed, 1605 not installed, 1618 busy, 1602
// interrupted, 1603 failed with nothing changed, 1604 an undo not complete,
// 1639 options not accepted.
int InstallerExitCode(const char* outcome, int exitCode, bool restartRequired);

// The steps that end a removal run, whether its own flow ends it or an
// interrupt does; each leaves Settings' fields as the other steps need them.

// Undoes the journal of a run that failed or was interrupted: rolledBack
// when every change was put back, else RUN_EXIT_INCOMPLETE once the report
// of what could not be says where the journal is kept.
int UndoRunJournal(int rolledBack);

// Starts the product again when the run stopped it (or was stopping it).
void RestartStoppedProduct();

// Removes the run's temporary directory and the journal's home beside the
// manifest, leaving a journal kept for the next start. atInterrupt keeps the
// temporary directory's name for the main flow, which may still read it.
void DiscardRunPlaces(bool atInterrupt);
