#pragma once

#include <string>

// One run at a time on an installation: every start that has found its
// manifest takes an exclusive lock on <manifest>.lock beside it, held until
// the process ends. The same file carries the anchor of a removal's journal
// while the removal may have changed something.

// The lock file of Settings.ManifestPath.
std::string RunLockPath();

// The directory that holds the manifest ("." for a name without one).
std::string ManifestDirectory();

// What the names of the private journal directories that runs make beside
// the manifest begin with: "<manifest file name>.journal.".
std::string JournalHomePrefix();

// Takes the lock. 0 when held now (*held set), or when a listing could not
// open the lock file (it changes nothing, so it goes on without, *held
// clear); else the exit code after its message: RUN_EXIT_LOCKED when another
// run holds it, RUN_EXIT_NOT_STARTED when a removal can't open it, and for
// any start when a link or anything but a regular file is in its place, or
// when it is another account's or writable by others (it is left as it is).
int TakeRunLock(bool removal, bool* held);
