/*
 * Walks an absolute path from "/" one directory at a time, each opened relative to the descriptor
 * before it, and hands the last one to the caller, who must close it.
 */
#include "platform/posix/boot_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace os {

namespace {

// Opens the directory part below at, following it only when it is a link
// root owns; -1 with errno.
int OpenStep(int at, const std::string& part) {
  struct stat st;
  if (fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (S_ISLNK(st.st_mode) && st.st_uid != 0) {
    errno = ELOOP;
    return -1;
  }
  // O_NOFOLLOW makes the open fail if a link took the directory's place after fstatat.
  int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (S_ISLNK(st.st_mode) ? 0 : O_NOFOLLOW);
  return openat(at, part.c_str(), flags);
}

}  // namespace

int OpenBootParent(const std::string& path, std::string* name) {
  size_t cut = path.find_last_of('/');
  if (path.empty() || path[0] != '/' || cut == path.size() - 1) {
    errno = EINVAL;
    return -1;
  }
  *name = path.substr(cut + 1);
  Descriptor current(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  // For "/opt/app/file" cut is 8: "opt" and "app" are opened, then start is 9 and the walk ends.
  for (size_t start = 1; start < cut && current.fd >= 0;) {
    size_t end = path.find('/', start);
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    Descriptor next(OpenStep(current.fd, part));
    // next now closes the parent; a failed step leaves -1 in current, which ends the loop.
    std::swap(current.fd, next.fd);
  }
  int opened = current.fd;
  current.fd = -1;
  return opened;
}

}  // namespace os
