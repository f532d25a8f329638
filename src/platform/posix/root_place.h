#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/posix/descriptor.h"

// The installation root of the run, opened once, and the places of the paths
// beneath it: each reached from the root's handle with no link followed on
// the way, so that a link planted in the tree leads nowhere outside it.
namespace os {

struct InstallationRoot;

// Where a call finds a path's last component: a directory and a name in it.
// Beneath the root (or confined, ConfineHere) the directory was reached
// without a link and the name is one component, never followed either;
// elsewhere the directory is the current one and the name the whole path,
// as a plain call takes it.
struct Place {
  int at = AT_FDCWD;                       // the directory the name is taken in
  std::string name;                        // beneath the root: the last component; else the path
  bool beneath = false;                    // the name is never followed when it is a link
  bool within = false;                     // the path is the root itself or lies beneath it
  std::shared_ptr<const Descriptor> held;  // the parent, when it is not the root itself

  // The flag of an *at call that acts on a link itself, beneath the root.
  int NoFollow() const { return beneath ? AT_SYMLINK_NOFOLLOW : 0; }
  // The flag of an open that refuses a link, beneath the root.
  int OpenNoFollow() const { return beneath ? O_NOFOLLOW : 0; }
};

// The absolute form of path against the current directory, with "." and
// ".." resolved by name and no link followed; 0 or the error.
uint32_t LexicalAbsolute(const char* path, std::string* absolute);

// Fills *place for path: 0, or the error that keeps its directory from being
// reached (ERROR_NOT_A_FILE where a link stands on the way).
uint32_t Locate(const char* path, Place* place);

// Names root as the installation root for the calls from now on, opening it
// once, from "/" through no link (an empty root confines nothing; "/" is
// refused); 0, ERROR_NOT_A_FILE when root is a link or lies beyond one, or
// another error.
// Safe while other threads call: a root once named stays open, so a call
// keeps the root it began with.
uint32_t SetInstallationRootHere(const char* root);

// Tells the places found from now on that a directory beneath the root may
// have been removed or renamed (by this process or a program it ran), so
// that none is reached through a handle kept from before.
void ForgetReachedDirectories();

// Names dir, outside the root, as one whose way, entries and parents are
// reached from "/" with no link followed, as beneath the root (files.h's
// ConfineDirectory); 0 or the error of spelling dir.
uint32_t ConfineHere(const char* dir);

// Tells the places found from now on that path, beneath the root, has been
// renamed: a directory some thread keeps open at path or below it is then
// forgotten, as by ForgetReachedDirectories; any other rename keeps them.
void ForgetDirectoriesMovedFrom(const char* path);

// The account that owns the installation root in use: true with *uid set,
// false when no root is named.
bool InstallationRootOwner(uid_t* uid);

// The first link among the components of path beneath the root, by its full
// path: 0 with *link set, or ERROR_NO_FILE when none is found there.
uint32_t FirstLinkOnPath(const char* path, std::string* link);

}  // namespace os
