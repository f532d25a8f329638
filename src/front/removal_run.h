#pragma once

struct Hive;

// Exit codes of a removal run besides 0 (committed, or nothing to do).
constexpr int RUN_EXIT_ROLLED_BACK = 5;  // a removal failed; every change was undone
constexpr int RUN_EXIT_NOT_STARTED = 6;  // no temporary directory or journal; nothing changed
constexpr int RUN_EXIT_INCOMPLETE = 7;   // an undo could not finish; the journal is kept
constexpr int RUN_EXIT_LOCKED = 8;       // another run works on the installation; nothing changed

// Starts a removal run: opens the install log, makes the private temporary
// directory, starts the journal in it and installs the interrupt handler.
// When the directory or the journal cannot be made it says so and the run's
// work will refuse to start.
void RemovalRunStart();

// Removes the private directory made beside the manifest for the journal,
// once nothing of the journal is left in it (none is kept for the next start).
void DiscardJournalHome();

// Says that the install log at path was not opened because it is a link or
// no regular file, and that the run goes on without it.
void ReportRefusedLog(const char* path);

// Ends a removal run that stops before its work (the manifest lacks a
// setting): removes the temporary directory and closes the log.
void RemovalRunAbandon();

// Stops the product, removes the selected bundles, writes the manifest back,
// commits or undoes the journal, restarts the service and cleans up; frees
// the tree and an owned ManifestPath. Returns the process's exit code: 0,
// RUN_EXIT_ROLLED_BACK, RUN_EXIT_NOT_STARTED or RUN_EXIT_INCOMPLETE.
int RemovalRunWork(Hive* tree);
