#pragma once

#include <cstdint>
#include <string>

// Where the tool may keep what it reads back later (its lock record, its
// journal, its temporary directory): only in directories that no account
// less privileged than the running one can write, reached through parents
// that no such account can change either.
namespace os {

// What the tool makes in a directory it checks.
enum class TrustUse {
  // Files and directories under names anyone could guess (the lock record,
  // the journal homes beside the manifest): nobody else may write there.
  OwnFiles,
  // Only directories made in one step under fresh names (the temporary
  // directory): a shared directory that keeps each entry to its owner, as a
  // sticky /tmp does, is as good as a private one.
  OwnDirectories,
  // What an elevated removal acts on (the manifest, InstallDir, a script's
  // program): a file or a directory that nobody else may change, reached
  // through directories that nobody else may change either, where a shared
  // directory that keeps each entry to its owner (a sticky /tmp) is as good
  // as a private one. A drive's root is where the way starts, never a step
  // on it.
  Installation,
  // A script's program: as Installation, but a link on the way, standing in
  // a directory that passed, is followed (the system's own programs are
  // often links), and what it leads to is judged the same way.
  Program,
};

// 0 when path, an absolute directory (or, for TrustUse::Installation and
// Program, a file), may hold what use says: it is a real
// directory (no link or reparse point), owned by the running account or the
// system's administrators, and writable by nobody else; and so is each of
// its parents up to the root, where a parent may also be one that keeps
// each entry to its owner. Else ERROR_DENIED with *problem saying which
// directory failed and why, naming the account that can change it
// ("`/srv/app' is owned by uid 65534"), or the error that kept a directory
// from being looked at.
uint32_t CheckDirectoryTrust(const char* path, TrustUse use, std::string* problem);

// Makes the directory path (its parent must exist) open to the running
// account and the system's administrators alone (Linux: mode 0700; Windows:
// a protected DACL for the user, Administrators and SYSTEM); 0, ERROR_EXISTS
// when something is there already, or another error.
uint32_t MakeOwnerOnlyDirectory(const char* path);

// Leaves the file at path (in a directory of the tool's own) readable and
// writable by the running account alone (Linux: mode 0600; on Windows it
// keeps the protected DACL it inherited from that directory); 0 or the error.
uint32_t RestrictToOwner(const char* path);

// The directory in which the tool keeps its own state when no directory of
// the installation or TMP can be trusted with it: the system directory on
// Linux, %ProgramData%\Quorvel on Windows. Empty when it can't be told.
std::string StateDirectory();

// Keeps the caller's umask from making anything the tool creates writable
// by group or others (umask 022 on Linux; Windows has no such setting).
void LimitCreatedModes();

}  // namespace os
