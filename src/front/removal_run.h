#pragma once

struct Hive;

// Starts a removal run: opens the install log, makes the private temporary
// directory, starts the journal in it and installs the interrupt handler.
// When the directory or the journal cannot be made it says so and the run's
// work will refuse to start.
void RemovalRunStart();

// Ends a removal run that stops before its work (the manifest lacks a
// setting): removes the temporary directory and closes the log, whose last
// line gives exitCode.
void RemovalRunAbandon(int exitCode);

// Stops the product, removes the selected bundles, writes the manifest back,
// commits or undoes the journal, restarts the service and cleans up; frees
// the tree and an owned ManifestPath. Returns the process's exit code: 0,
// RUN_EXIT_ROLLED_BACK, RUN_EXIT_NOT_STARTED or RUN_EXIT_INCOMPLETE.
int RemovalRunWork(Hive* tree);
