#pragma once

#include "hive/hive.h"
#include "removal/removal_settings.h"

// Removing one installed bundle (a patch or the base product) by name: every
// component the bundle uses gives up the bundle's revision, in a check pass
// that changes nothing and then a commit pass; then the bundle's uninstall
// key and its manifest entry go.

// Removes the bundle named name (taken literally) from the manifest root and
// the installation; 1 when removed, 0 otherwise. The manifest is changed in
// memory only; the caller writes it or undoes the journal.
int RemoveBundle(const RemovalSettings& settings, Hive* root, const char* name);

// Prints the success line of every bundle removed since the last call, when
// committed (the manifest is written and the journal committed), and
// forgets them either way: a run that is undone removed nothing.
void ReportRemovedBundles(bool committed);

// Deletes the bundle's key from the registry's list of installed programs,
// saved in the journal first. 1 when it is gone, was not there, or has
// sub-keys, which the plain delete leaves (logged); 0 when it can't be saved,
// or the delete fails otherwise (logged with its Win32 error).
int RemoveUninstallKey(const char* key);
