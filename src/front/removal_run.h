#pragma once

struct Hive;

// Starts a removal run: opens the install log, makes the private temporary
// directory, starts the journal in it and installs the interrupt handler.
void RemovalRunStart();

// Ends a removal run that stops before its work (the manifest lacks a
// setting): removes the temporary directory and closes the log.
void RemovalRunAbandon();

// Stops the product, removes the selected bundles, writes the manifest back,
// commits or undoes the journal, restarts the service and cleans up.
// Returns the process's exit code.
int RemovalRunWork(Hive* tree);
