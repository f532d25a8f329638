#include "platform/ownership.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/error_map.h"
#include "platform/posix/root_place.h"

namespace os {

namespace system {

uint32_t GetOwnership(const char* path, Ownership* ownership) {
  Place place;
  if (uint32_t error = Locate(path, &place)) return error;
  struct stat status;
  // A link is examined as itself, so the owner and mode are never its target's.
  if (fstatat(place.at, place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return Win32ErrorFromErrno(errno);
  ownership->isLink = S_ISLNK(status.st_mode);
  ownership->isDirectory = S_ISDIR(status.st_mode);
  ownership->isRegular = S_ISREG(status.st_mode);
  ownership->ownerTrusted = status.st_uid == geteuid() || status.st_uid == 0;
  // Write permission for the group counts too: mode 0664 sets this, 0644 does not.
  ownership->othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  ownership->owner = "uid " + std::to_string(status.st_uid);
  return 0;
}

}  // namespace system

}  // namespace os
