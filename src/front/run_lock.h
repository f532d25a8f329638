#pragma once

#include <string>

// One run at a time on an installation: every start that has found its
// manifest takes an exclusive lock on its lock record, held until the
// process ends: <manifest>.lock beside it, or the manifest's own lock in the
// state directory when its directory can't be trusted. The same file carries
// the anchor of a removal's journal while the removal may have changed
// something.

// The lock file of Settings.ManifestPath; empty when there is no safe place.
std::string RunLockPath();

// The directory in which runs make private journal homes that must outlive
// a restart: the manifest's, or its own in the state directory.
std::string JournalHomeParent();

// What the names of those homes begin with: "<manifest file name>.journal."
// beside the manifest, "journal." in the state directory.
std::string JournalHomePrefix();

// Takes the lock. 0 when held now (*held set), or when a listing could not
// open the lock file (it changes nothing, so it goes on without, *held
// clear); else the exit code after its message: RUN_EXIT_LOCKED when another
// run holds it, RUN_EXIT_NOT_STARTED when a removal can't open it or has no
// safe place for it, and for any start when a link or anything but a
// regular file is in its place, or when it is another account's or writable
// by others (it is left as it is).
int TakeRunLock(bool removal, bool* held);
