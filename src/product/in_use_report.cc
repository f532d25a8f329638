#include "product/in_use_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/revision.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

constexpr int kMaxListed = 10;
constexpr size_t kListLimit = 2599;  // characters of the holder list shown
constexpr int kOwnFileMoved = 11;    // EAGAIN: the write may be tried again

// The process's executable path without the "\??\" prefix the system may
// give it; empty when the process cannot be opened.
std::string ImagePath(uint32_t id) {
  std::string path;
  if (!os::ProcessImagePath(id, &path)) return "";
  if (path.size() > 4 && path.compare(0, 4, "\\??\\") == 0) path.erase(0, 4);
  return path;
}

// Moves this program's own executable out of the way of the write; true when
// it was moved. The aside name is never cut: one too long is not used.
bool MoveOwnExecutableAside(const char* path) {
  std::string aside = std::string(path) + "." + std::to_string(QUORVEL_REVISION) + ".tmp";
  if (aside.size() > os::MaxPathLength()) return false;
  os::RemoveFile(aside.c_str());
  return os::RenamePath(path, aside.c_str()) == 0;
}

void PrintHolders(const char* path, int count, const std::string& list) {
  bool several = count > 1;
  LogPrint("The following application%s using %s:%s\n", several ? "s are" : " is", path,
           list.c_str());
  LogPrint("Please close the above application%s and try again\n", several ? "s" : "");
}

}  // namespace

int FindProcessesUsingFile(const char* path, uint32_t* ids, int capacity, int* count) {
  std::vector<uint32_t> all;
  if (!path || !os::ListProcesses(&all)) return 0;
  std::vector<uint32_t> holders;
  for (uint32_t id : all) {
    if (ProcessHasModule(id, path)) holders.push_back(id);
  }
  // A file opened without sharing is no module of its holder; only the
  // system's open files name that holder.
  std::vector<uint32_t> opened;
  if (os::ListFileHolders(path, &opened)) {
    for (uint32_t id : opened) {
      if (std::find(holders.begin(), holders.end(), id) == holders.end()) holders.push_back(id);
    }
  }
  int total = int(holders.size());
  std::copy_n(holders.begin(), std::min(total, capacity), ids);
  *count = total;
  return total != 0 ? 1 : 0;
}

int ProcessHasModule(uint32_t id, const char* path) {
  std::vector<std::string> modules;
  if (!path || !os::ListProcessModules(id, &modules)) return 0;
  for (const std::string& module : modules) {
    if (os::SameModulePath(module, path)) return 1;
  }
  return 0;
}

int ProcessImageName(uint32_t id, char* buffer, int size) {
  std::string path = ImagePath(id);
  if (path.empty() || !buffer || size <= 0) return 0;
  size_t n = std::min(path.size(), size_t(size - 1));
  memcpy(buffer, path.data(), n);
  buffer[n] = '\0';
  return int(n);
}

int NameFileHolders(const char* path) {
  uint32_t ids[kMaxListed];
  int count = 0;
  if (!path || !FindProcessesUsingFile(path, ids, kMaxListed, &count)) return 0;
  for (int i = 0; i < count && i < kMaxListed; i++) {
    std::string name = ImagePath(ids[i]);
    LogPrint("`%s' is held by %s (process %u).\n", path, name.empty() ? "?" : name.c_str(), ids[i]);
  }
  return count;
}

void ReportFileInUse(const char* member, const char* path, int* error) {
  (void)member;  // the report names the file, not the member
  uint32_t ids[kMaxListed];
  int count = 0;
  if (path && FindProcessesUsingFile(path, ids, kMaxListed, &count)) {
    std::string list;
    bool heldBySelf = false;
    for (int i = 0; i < count && i < kMaxListed; i++) {
      std::string name = ImagePath(ids[i]);
      char line[64];
      snprintf(line, sizeof line, " (PID:%u)", ids[i]);
      list += "\n\t" + name + line;
      if (ids[i] == os::CurrentProcessId() && os::SameModulePath(name, path)) heldBySelf = true;
    }
    if (list.size() > kListLimit) list.resize(kListLimit);
    if (heldBySelf) {
      if (MoveOwnExecutableAside(path)) {
        *error = kOwnFileMoved;
        return;
      }
    } else {
      PrintHolders(path, count, list);
    }
  }
  LogPrint("Failed to write to %s (error %d: %s)\n", path ? path : "", *error, strerror(*error));
}
