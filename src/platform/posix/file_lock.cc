#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/error_map.h"
#include "platform/seam.h"

namespace os {

uint32_t LockFileExclusive(const char* path) {
  if (uint32_t error = SeamEnter("lock", path)) return error;
  // Kept open for the life of the process: closing it would give the lock up.
  // Withholding, an existing lock file is still taken, so that a preview
  // never looks at a run in progress; a missing one is not made.
  int create = SeamWithholding() ? 0 : O_CREAT;
  int fd = open(path, O_RDWR | create | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ENOENT && create == 0) return 0;
  if (fd < 0) return Win32ErrorFromErrno(errno);
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  uint32_t error = errno == EWOULDBLOCK ? ERROR_LOCK_HELD : Win32ErrorFromErrno(errno);
  close(fd);
  return error;
}

}  // namespace os
