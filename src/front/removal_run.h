#pragma once

#include "platform/file_stream.h"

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

// Opens the install log at path for appending; true when opened, else
// false after saying why the run goes on without it (a link or no regular
// file there, or a place outside the installation that others can change).
bool OpenInstallLog(const char* path, os::Stream** log);

// Ends a removal run that stops before its work (the manifest lacks a
// setting): removes the temporary directory and closes the log, whose last
// line gives exitCode.
void RemovalRunAbandon(int exitCode);

// Writes the log's last line: the exit code and what it means. For an end
// that does not close the log (an interrupt ends the process).
void RemovalRunLogEnd(int exitCode);

// Stops the product, removes the selected bundles, writes the manifest back,
// commits or undoes the journal, restarts the service and cleans up; frees
// the tree and an owned ManifestPath. Returns the process's exit code: 0,
// RUN_EXIT_ROLLED_BACK, RUN_EXIT_NOT_STARTED or RUN_EXIT_INCOMPLETE.
int RemovalRunWork(Hive* tree);
