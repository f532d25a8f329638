#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/error_map.h"
#include "platform/system_calls.h"

namespace os {

namespace system {

uint32_t LockFileExclusive(const char* path) {
  // Kept open for the life of the process: closing it would give the lock up.
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  uint32_t error = errno == EWOULDBLOCK ? ERROR_LOCK_HELD : Win32ErrorFromErrno(errno);
  close(fd);
  return error;
}

}  // namespace system

void AddFileLockCalls(PlatformCalls* calls) {
  calls->LockFileExclusive = system::LockFileExclusive;
}

}  // namespace os
