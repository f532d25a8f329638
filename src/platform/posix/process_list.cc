// Looking at the processes of a Linux system through /proc: a process's
// modules are the files it has mapped (its executable and libraries, and any
// file mapped into its memory), as a Windows process's modules are.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"

namespace os {
namespace {

std::string ProcPath(uint32_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

// The file a line of /proc/<pid>/maps names, or empty for an anonymous
// mapping, a pseudo-file ("[heap]") or a file deleted since it was mapped.
std::string MappedFile(const char* line) {
  const char* path = strchr(line, '/');
  if (!path) return "";
  std::string file(path);
  while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.pop_back();
  const std::string deleted = " (deleted)";
  if (file.size() >= deleted.size() &&
      file.compare(file.size() - deleted.size(), deleted.size(), deleted) == 0) {
    return "";
  }
  return file;
}

}  // namespace

namespace system {

uint32_t CurrentProcessId() { return uint32_t(getpid()); }

bool ListProcesses(std::vector<uint32_t>* ids) {
  ids->clear();
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  // A failed read ends readdir as the end would: only errno tells, and a
  // short list would hide a process that holds a file.
  errno = 0;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    unsigned long pid = strtoul(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0') ids->push_back(uint32_t(pid));
    errno = 0;
  }
  bool whole = errno == 0;
  closedir(proc);
  return whole;
}

bool ListProcessModules(uint32_t pid, std::vector<std::string>* paths) {
  paths->clear();
  FILE* maps = fopen(ProcPath(pid, "maps").c_str(), "r");
  if (!maps) return false;
  // Lines can be longer than any fixed buffer: getline grows its own.
  char* line = nullptr;
  size_t capacity = 0;
  while (getline(&line, &capacity, maps) > 0) {
    std::string file = MappedFile(line);
    if (!file.empty() && std::find(paths->begin(), paths->end(), file) == paths->end()) {
      paths->push_back(file);
    }
  }
  free(line);
  fclose(maps);
  return true;
}

bool ProcessImagePath(uint32_t pid, std::string* path) {
  std::string link = ProcPath(pid, "exe");
  std::string target(4096, '\0');
  for (;;) {
    ssize_t n = readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return false;
    if (size_t(n) < target.size()) {
      target.resize(size_t(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  *path = target;
  return true;
}

}  // namespace system

bool SameModulePath(const std::string& module, const char* path) { return module == path; }

}  // namespace os
