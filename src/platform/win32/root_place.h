#pragma once

#include <cstdint>
#include <string>

// The installation root of the run and the way to the paths beneath it: no
// reparse point (symbolic link, junction, mount point) may stand on it, so
// that one planted in the tree cannot lead a call outside it.
namespace os {

// Names root as the installation root for the calls from now on (an empty
// root confines nothing; a drive root is refused); 0 or the error of
// opening it. Safe while other threads call.
uint32_t SetInstallationRootHere(const char* root);

// Whether wide (long form) lies beneath the root, or is confined, and, when
// it does, that its directory is reached through no reparse point: the
// directory opened by its name must be, by its handle, the one the name
// spells below the root's own final path (the drive's, when confined). 0 to
// go on (*beneath says which), ERROR_NOT_A_FILE where a reparse point stands
// on the way.
uint32_t CheckWayBeneathRoot(const std::wstring& wide, bool* beneath);

// Names dir, outside the root, as one whose way, entries and parents are
// checked as beneath the root (files.h's ConfineDirectory); 0 or the error
// of spelling dir.
uint32_t ConfineHere(const char* dir);

// Whether what wide (long form) names, beneath the root or confined, is
// where its name says: a file there, opened by its name, must have the
// final path the name spells. Wine shows a Unix link as a plain file, and
// only this finds where it leads. 0 when it is, or nothing is there;
// ERROR_NOT_A_FILE when it leads elsewhere.
uint32_t CheckFinalPath(const std::wstring& wide);

// The first reparse point among the components of path beneath the root,
// by its full path: 0 with *link set, or ERROR_NO_FILE.
uint32_t FirstLinkOnPath(const char* path, std::string* link);

}  // namespace os
