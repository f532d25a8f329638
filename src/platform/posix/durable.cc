#include "platform/durable.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/error_map.h"
#include "platform/posix/root_place.h"

namespace os {
namespace {

uint32_t SyncOpened(int fd) {
  if (fd < 0) return Win32ErrorFromErrno(errno);
  uint32_t error = fsync(fd) == 0 ? 0 : Win32ErrorFromErrno(errno);
  close(fd);
  return error;
}

// Flushes the file or directory at place (flags: how to open it); beneath
// the installation root a link there is refused, never followed.
uint32_t SyncPlaced(const Place& place, int flags) {
  int fd = openat(place.at, place.name.c_str(), flags | O_CLOEXEC | place.OpenNoFollow());
  return SyncOpened(fd);
}

std::string DirectoryOf(const char* path) {
  std::string text(path);
  size_t slash = text.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return text.substr(0, slash);
}

// Flushes the directory that holds the name at place.
uint32_t SyncParent(const Place& place, const char* path) {
  if (place.beneath) return SyncOpened(openat(place.at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return SyncOpened(open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

namespace system {

uint32_t ReplaceFileDurably(const char* source, const char* target) {
  Place from, to;
  if (uint32_t error = Locate(source, &from)) return error;
  if (uint32_t error = Locate(target, &to)) return error;
  if (uint32_t error = SyncPlaced(from, O_RDWR)) return error;
  if (renameat(from.at, from.name.c_str(), to.at, to.name.c_str()) != 0)
    return Win32ErrorFromErrno(errno);
  // Without this the rename may still be lost in a crash, leaving the old
  // content; the new one is on disk either way.
  SyncParent(to, target);
  return 0;
}

uint32_t SyncDirectory(const char* directory) {
  Place place;
  if (uint32_t error = Locate(directory, &place)) return error;
  return SyncPlaced(place, O_RDONLY | O_DIRECTORY);
}

uint32_t SyncFileSystem(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  uint32_t error = syncfs(fd) == 0 ? 0 : Win32ErrorFromErrno(errno);
  close(fd);
  return error;
}

bool SurvivesRestart(const char* path) {
  struct statfs info;
  if (statfs(path, &info) != 0) return true;
  return info.f_type != TMPFS_MAGIC && info.f_type != RAMFS_MAGIC;
}

}  // namespace system

}  // namespace os
