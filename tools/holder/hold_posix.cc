// The Linux half of HoldFile: a mapping is what makes a file one of the
// process's modules in /proc/<pid>/maps.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hold.h"

namespace {

bool MapFile(const std::string& path, int protection, int sharing, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    *error = path + ": " + strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  size_t length = status.st_size > 0 ? size_t(status.st_size) : 1;
  void* at = mmap(nullptr, length, protection, sharing, fd, 0);
  // A file system mounted without exec refuses executable mappings.
  if (at == MAP_FAILED && (protection & PROT_EXEC)) {
    at = mmap(nullptr, length, PROT_READ, sharing, fd, 0);
  }
  if (at == MAP_FAILED) *error = path + ": mmap: " + strerror(errno);
  close(fd);  // the mapping keeps the file
  return at != MAP_FAILED;
}

}  // namespace

bool HoldFile(const std::string& mode, const std::string& path, std::string* error) {
  if (mode == "load") return MapFile(path, PROT_READ | PROT_EXEC, MAP_PRIVATE, error);
  if (mode == "map") return MapFile(path, PROT_READ, MAP_SHARED, error);
  if (mode == "open") {
    if (open(path.c_str(), O_RDONLY) >= 0) return true;
    *error = path + ": " + strerror(errno);
    return false;
  }
  *error = "unknown mode " + mode;
  return false;
}

#endif  // !_WIN32
