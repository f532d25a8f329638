#pragma once

#include <cstdint>
#include <string>

// Who owns a file or directory and who else may change it, looked at without
// following a link: what a privileged run must know before it trusts state
// that it left behind earlier.
namespace os {

struct Ownership {
  bool isLink;  // a symbolic link or reparse point, which was not followed
  bool isDirectory;
  bool isRegular;       // a plain file: not a directory, device, FIFO or socket
  bool ownerTrusted;    // owned by the running account, or root (SYSTEM, Administrators)
  bool othersMayWrite;  // group or others may write it (Windows: its DACL lets anyone else)
  std::string owner;    // the owner as a message names it: "uid 65534", or an account name
};

// Fills *ownership for path itself, never what a link at path leads to; 0 or
// the error.
uint32_t GetOwnership(const char* path, Ownership* ownership);

}  // namespace os
