#include "platform/c_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/posix/error_map.h"

namespace os {

FILE* OpenCFile(const char* path, const char* mode) { return fopen(path, mode); }

namespace {

// A link (O_NOFOLLOW's ELOOP), a directory or a FIFO without a reader
// (ENXIO, as O_NONBLOCK opens one) is no log file; other failures keep their
// number.
uint32_t OpenFailure(int err) {
  bool notAFile = err == ELOOP || err == EISDIR || err == ENXIO;
  return notAFile ? ERROR_NOT_A_FILE : Win32ErrorFromErrno(err);
}

}  // namespace

FILE* OpenLogCFile(const char* path, uint32_t* error) {
  // O_NONBLOCK: a FIFO planted under the name must not hold the run waiting.
  constexpr int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path, flags | O_CREAT | O_EXCL, 0640);
  bool created = fd >= 0;
  if (!created && errno == EEXIST) fd = open(path, flags);
  if (fd < 0) {
    *error = OpenFailure(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    *error = ERROR_NOT_A_FILE;
    return nullptr;
  }
  // The umask may have taken the group's read access.
  if (created) fchmod(fd, 0640);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "a");
  if (file == nullptr) {
    *error = Win32ErrorFromErrno(errno);
    close(fd);
  }
  return file;
}

uint32_t SyncCFile(FILE* file) {
  return fsync(fileno(file)) == 0 ? 0 : Win32ErrorFromErrno(errno);
}

uint32_t ResyncCFile(FILE* file) {
  off_t now = lseek(fileno(file), 0, SEEK_CUR);
  if (now < 0 || fseeko(file, now, SEEK_SET) != 0) return Win32ErrorFromErrno(errno);
  return 0;
}

void UseBinaryInput() {}

const char* TextLineEnd() { return "\n"; }

uint32_t LastCFileError() { return Win32ErrorFromErrno(errno); }

}  // namespace os
