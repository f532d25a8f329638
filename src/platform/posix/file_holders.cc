// Finding the processes that hold a file open through /proc/<pid>/fd: each
// descriptor there is a link to what it has open, and stat through it gives
// that file's identity without opening it, so a pipe or a socket never
// blocks the search, and a holder is found under any of the file's names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/system_calls.h"

namespace os {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when one of the process's descriptors has the file open; false also
// when its descriptors can't be looked at (it ended, or it is another
// account's and this one may not).
bool ProcessHoldsFile(const char* pid, const struct stat& file) {
  std::string path = std::string("/proc/") + pid + "/fd";
  DIR* fds = opendir(path.c_str());
  if (!fds) return false;
  bool holds = false;
  while (dirent* entry = readdir(fds)) {
    struct stat status;
    if (entry->d_name[0] == '.') continue;
    if (fstatat(dirfd(fds), entry->d_name, &status, 0) == 0 && SameFile(status, file)) {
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
  struct stat file;
  if (!path || stat(path, &file) != 0) return false;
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

void AddFileHolderCalls(PlatformCalls* calls) { calls->ListFileHolders = system::ListFileHolders; }

}  // namespace os
