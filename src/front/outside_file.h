#pragma once

#include <string>

// The files a run writes for the administrator outside the installation
// (the -j result, the -g log). Their directory may belong to anyone: it is
// reached with no link on any component, and written in only where no other
// account can change what a later call of the run finds there.

// Names the installation's directory (the manifest's InstallDir; null or
// empty for none), inside which these files need no check of their own.
void NoteInstallationForOutsideFiles(const char* installDir);

// Empty when the file at path may be written: it lies inside the
// installation (reached there with no link already), or its directory is
// confined (files.h's ConfineDirectory) and no other account can change it
// or a directory above it, unless it keeps each entry to its owner (a sticky
// directory) and the file is the running account's or not there yet. Else
// why not: the directory or file, and who can change it.
std::string OutsideFileRefusal(const char* path);
