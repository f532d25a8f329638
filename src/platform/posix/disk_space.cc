#include "platform/disk_space.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/error_map.h"

namespace os {
namespace system {

uint32_t FreeDiskSpace(const char* path, uint64_t* bytes) {
  struct statvfs info;
  if (statvfs(path, &info) != 0) return Win32ErrorFromErrno(errno);
  // Blocks free to unprivileged writers: what the journal can count on.
  *bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return 0;
}

uint32_t VolumeOf(const char* path, uint64_t* volume) {
  struct stat st;
  if (stat(path, &st) != 0) return Win32ErrorFromErrno(errno);
  *volume = static_cast<uint64_t>(st.st_dev);
  return 0;
}

// Root passes every permission check but a read-only mount's.
uint32_t CanWriteDirectory(const char* path) {
  return faccessat(AT_FDCWD, path, W_OK | X_OK, AT_EACCESS) == 0 ? 0 : Win32ErrorFromErrno(errno);
}

}  // namespace system

}  // namespace os
