#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix/error_map.h"

namespace os {

namespace system {

uint32_t LockFileExclusive(const char* path) {
  // Kept open for the life of the process: closing it would give the lock up.
  // No link is followed and nothing waits: a FIFO put in its place opens at
  // once and is refused below. Only the owner may read the record.
  int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ELOOP) return ERROR_LOCK_IS_LINK;
  if (fd < 0 && errno == EISDIR) return ERROR_LOCK_NOT_FILE;
  if (fd < 0) return Win32ErrorFromErrno(errno);
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return ERROR_LOCK_NOT_FILE;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  uint32_t error = errno == EWOULDBLOCK ? ERROR_LOCK_HELD : Win32ErrorFromErrno(errno);
  close(fd);
  return error;
}

std::string LockHolder(const char* path) {
  struct stat file;
  if (stat(path, &file) != 0) return "";
  char id[64];
  snprintf(id, sizeof id, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
           static_cast<unsigned long long>(file.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF": the holder's pid,
    // then the file's device and inode; a waiter's line has "->" first.
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    long pid = 0;
    if (!(fields >> number >> kind >> mode >> access >> pid >> device)) continue;
    if (kind != "FLOCK" || device != id) continue;
    struct stat process;
    std::string proc = "/proc/" + std::to_string(pid);
    if (stat(proc.c_str(), &process) != 0 || process.st_uid == geteuid()) return "";
    return "uid " + std::to_string(process.st_uid) + " (process " + std::to_string(pid) + ")";
  }
  return "";
}

}  // namespace system

}  // namespace os
