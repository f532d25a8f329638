// Finding the processes that hold a file open through /proc/<pid>/fd: each
// descriptor there is a link whose text is the path of what it has open.
// Only that text is read: following the link would ask the file system the
// file lies on, and one that another account serves (a FUSE mount, a hung
// network share) could keep this elevated run waiting for good.
#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"

namespace os {
namespace {

// The text of the link at name in directory, or empty when it can't be read.
std::string LinkText(int directory, const char* name) {
  char text[PATH_MAX + 1];
  ssize_t n = readlinkat(directory, name, text, sizeof text);
  if (n <= 0 || size_t(n) >= sizeof text) return "";
  return std::string(text, size_t(n));
}

// True when one of the process's descriptors has the file at path open;
// false also when its descriptors can't be looked at (it ended, or it is
// another account's and this one may not).
bool ProcessHoldsFile(const char* pid, const std::string& path) {
  std::string fdPath = std::string("/proc/") + pid + "/fd";
  DIR* fds = opendir(fdPath.c_str());
  if (!fds) return false;
  bool holds = false;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] != '.' && LinkText(dirfd(fds), entry->d_name) == path) {
      holds = true;
      break;
    }
  }
  closedir(fds);
  return holds;
}

// The process id a name of /proc stands for; 0 for the other entries.
uint32_t ProcessIdOf(const char* name) {
  char* end = nullptr;
  unsigned long pid = strtoul(name, &end, 10);
  return end != name && *end == '\0' ? uint32_t(pid) : 0;
}

}  // namespace

namespace system {

bool ListFileHolders(const char* path, std::vector<uint32_t>* ids) {
  ids->clear();
  // The links name a file by its path from the root with every link on the
  // way resolved, as realpath gives it.
  char* resolved = path ? realpath(path, nullptr) : nullptr;
  if (!resolved) return false;
  std::string file(resolved);
  free(resolved);
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  uint32_t self = uint32_t(getpid());
  while (dirent* entry = readdir(proc)) {
    uint32_t pid = ProcessIdOf(entry->d_name);
    if (pid != 0 && pid != self && ProcessHoldsFile(entry->d_name, file)) ids->push_back(pid);
  }
  closedir(proc);
  return true;
}

}  // namespace system

}  // namespace os
