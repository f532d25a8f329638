#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "platform/posix/error_map.h"
#include "platform/system_calls.h"

namespace os {
namespace system {

uint32_t FreeDiskSpace(const char* path, uint64_t* bytes) {
  struct statvfs info;
  if (statvfs(path, &info) != 0) return Win32ErrorFromErrno(errno);
  // Blocks free to unprivileged writers: what the journal can count on.
  *bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return 0;
}

}  // namespace system

void AddDiskSpaceCalls(PlatformCalls* calls) { calls->FreeDiskSpace = system::FreeDiskSpace; }

}  // namespace os
