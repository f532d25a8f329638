#include "platform/c_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/error_map.h"
#include "platform/posix/root_place.h"

namespace os {

namespace {

// The open flags of a C runtime mode ("rb", "wb", "r+b", "ab", "wx"...).
int OpenFlags(const char* mode) {
  bool both = strchr(mode, '+') != nullptr;
  int flags = both ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  if (mode[0] == 'w') flags |= O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags |= O_CREAT | O_APPEND;
  if (strchr(mode, 'x')) flags |= O_EXCL;
  return flags;
}

// Opens the name at place as a regular file and nothing else: a link there
// fails (ELOOP), and a FIFO neither keeps the open waiting nor is used. A
// file written from the start that has other names (a hard link to a file
// elsewhere) is replaced by a new one under this name, never cut short in
// place: the journal saved its content, and the other names keep theirs.
int OpenPlacedDescriptor(const Place& place, const char* mode) {
  int flags = OpenFlags(mode);
  bool fresh = (flags & O_TRUNC) != 0;
  flags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // A file this open makes is a plain file with no other name: nothing to
  // look at.
  if (fresh && !(flags & O_EXCL)) {
    int made = openat(place.at, place.name.c_str(), flags | O_EXCL, 0666);
    if (made >= 0 || errno != EEXIST) return made;
  }
  Descriptor fd(openat(place.at, place.name.c_str(), flags, 0666));
  struct stat st;
  if (fd.fd < 0 || fstat(fd.fd, &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : ELOOP;
    return -1;
  }
  if (fresh && st.st_nlink > 1) {
    if (unlinkat(place.at, place.name.c_str(), 0) != 0) return -1;
    Descriptor made(openat(place.at, place.name.c_str(), flags | O_EXCL, 0666));
    std::swap(fd.fd, made.fd);
  } else if (fresh && st.st_size > 0 && ftruncate(fd.fd, 0) != 0) {
    return -1;
  }
  // O_NONBLOCK stays: it changes nothing for a regular file.
  int opened = fd.fd;
  fd.fd = -1;
  return opened;
}

FILE* OpenPlaced(const Place& place, const char* mode) {
  int fd = OpenPlacedDescriptor(place, mode);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, mode);
  if (!file) close(fd);
  return file;
}

}  // namespace

FILE* OpenCFile(const char* path, const char* mode) {
  Place place;
  if (Locate(path, &place) != ERROR_NONE) return nullptr;
  return place.beneath ? OpenPlaced(place, mode) : fopen(path, mode);
}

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
  Place place;
  if (uint32_t located = Locate(path, &place)) {
    *error = located == ERROR_NOT_A_FILE ? located : OpenFailure(errno);
    return nullptr;
  }
  int fd = openat(place.at, place.name.c_str(), flags | O_CREAT | O_EXCL, 0640);
  bool created = fd >= 0;
  if (!created && errno == EEXIST) fd = openat(place.at, place.name.c_str(), flags);
  if (fd < 0) {
    *error = OpenFailure(errno);
    return nullptr;
  }
  // A file with another name may be someone else's, hard-linked in by the
  // owner of the directory: appending to it would write into that file.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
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

uint32_t SetCFileAccess(FILE* file, const FileStatus& status, bool withTime) {
  int fd = fileno(file);
  struct stat now;
  if (fstat(fd, &now) != 0) return Win32ErrorFromErrno(errno);
  // A change of owner clears the set-id bits, which the mode then puts
  // back. Only root may give a file away; anyone else keeps the owner.
  bool owned = now.st_uid == uid_t(status.owner) && now.st_gid == gid_t(status.group);
  if (!owned && fchown(fd, uid_t(status.owner), gid_t(status.group)) != 0 && errno != EPERM)
    return Win32ErrorFromErrno(errno);
  if ((!owned || (now.st_mode & 07777) != status.mode) && fchmod(fd, mode_t(status.mode)) != 0)
    return Win32ErrorFromErrno(errno);
  if (!withTime) return 0;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(status.modified / 1000000000);
  times[1].tv_nsec = long(status.modified % 1000000000);
  return futimens(fd, times) == 0 ? 0 : Win32ErrorFromErrno(errno);
}

uint32_t SyncCFile(FILE* file) { return fsync(fileno(file)) == 0 ? 0 : Win32ErrorFromErrno(errno); }

uint32_t ResyncCFile(FILE* file) {
  off_t now = lseek(fileno(file), 0, SEEK_CUR);
  if (now < 0 || fseeko(file, now, SEEK_SET) != 0) return Win32ErrorFromErrno(errno);
  return 0;
}

void UseBinaryInput() {}

const char* TextLineEnd() { return "\n"; }

uint32_t LastCFileError() { return Win32ErrorFromErrno(errno); }

}  // namespace os
