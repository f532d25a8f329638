// The registry on Linux: the hive file "registry.hive" in the system
// directory, its top-level section HKEY_LOCAL_MACHINE holding one nested
// section per key segment. Names are compared without regard to case, as the
// Windows registry compares them.
#include "platform/registry.h"
#include "platform/seam.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "hive/hive.h"
#include "hive/hive_text.h"
#include "platform/files.h"
#include "platform/posix/error_map.h"

namespace os {
namespace {

constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_BADDB = 1009;  // the registry file is damaged

std::string RegistryFile() { return SystemDirectory() + "/registry.hive"; }

bool SameName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char ca = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
    char cb = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

// The entry of this kind whose name matches, in section; null when none.
HiveEntry* FindEntry(Hive* section, const std::string& name, int kind) {
  TableIter iter;
  HiveIterBegin(&iter, section);
  HiveEntry* found = nullptr;
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    if (entry->kind == kind && SameName(HiveEntryName(entry), name.c_str())) {
      found = entry;
      break;
    }
  }
  HiveIterEnd(&iter);
  return found;
}

// Walks the segments of keyPath ('\\' or '/' between them) down from
// section and returns the key it names (section itself for an empty path);
// null when a segment is missing. *last receives the last segment's entry
// and *holder the section that holds it.
Hive* FindKey(Hive* section, const char* keyPath, HiveEntry** last, Hive** holder) {
  std::string path(keyPath);
  *last = nullptr;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      *holder = section;
      *last = FindEntry(section, path.substr(start, end - start), HIVE_SECTION);
      if (*last == nullptr) return nullptr;
      section = &(*last)->section;
    }
    start = end + 1;
  }
  return section;
}

// The registry file read into a tree of its own, freed with the object.
class RegistryTree {
 public:
  RegistryTree() { HiveCreate(&root_); }
  ~RegistryTree() { HiveFree(&root_); }

  // 0 when the file was read whole, else why the registry is unusable.
  uint32_t Load() {
    int result = HiveRead(&root_, RegistryFile().c_str());
    if (result == -1) return ERROR_NO_FILE;
    return result == 0 ? 0 : ERROR_BADDB;
  }

  // Reads the file and opens keyPath below HKEY_LOCAL_MACHINE in it: 0 with
  // *key set, else why there is no such key.
  uint32_t OpenKey(const char* keyPath, Hive** key) {
    if (uint32_t error = Load()) return error;
    HiveEntry* machine = FindEntry(&root_, "HKEY_LOCAL_MACHINE", HIVE_SECTION);
    HiveEntry* last = nullptr;
    Hive* holder = nullptr;
    *key = machine == nullptr ? nullptr : FindKey(&machine->section, keyPath, &last, &holder);
    return *key == nullptr ? ERROR_NO_FILE : 0;
  }

  // Writes the tree to a file beside the registry file and renames it over,
  // so that a failed write leaves the old registry whole.
  uint32_t Save() {
    std::string target = RegistryFile();
    std::string temp = target + "." + std::to_string(getpid()) + ".tmp";
    if (HiveWrite(&root_, temp.c_str()) != 0) {
      std::remove(temp.c_str());
      return ERROR_WRITE_FAULT;
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
      uint32_t error = Win32ErrorFromErrno(errno);
      std::remove(temp.c_str());
      return error;
    }
    return 0;
  }

  Hive* root() { return &root_; }

 private:
  Hive root_;
};

bool HasSubKeys(Hive* key) {
  TableIter iter;
  HiveIterBegin(&iter, key);
  bool found = false;
  while (HiveEntry* entry = HiveIterNext(&iter)) found = found || entry->kind == HIVE_SECTION;
  HiveIterEnd(&iter);
  return found;
}

}  // namespace

RegistryResult RegistryReadValue(const char* keyPath, const char* valueName, std::string* value) {
  if (uint32_t error = SeamEnter("regread", keyPath)) return {error, REGISTRY_AT_KEY};
  RegistryTree tree;
  Hive* key = nullptr;
  if (uint32_t error = tree.OpenKey(keyPath, &key)) return {error, REGISTRY_AT_KEY};
  HiveEntry* entry = FindEntry(key, valueName != nullptr ? valueName : "", HIVE_VALUE);
  if (entry == nullptr) return {ERROR_NO_FILE, REGISTRY_AT_ENTRY};
  *value = HiveEntryValue(entry);
  return {0, REGISTRY_AT_ENTRY};
}

RegistryResult RegistryDeleteKey(const char* keyPath, const char* subKey) {
  if (uint32_t error = SeamEnter("regdelete", subKey)) return {error, REGISTRY_AT_KEY};
  RegistryTree tree;
  Hive* key = nullptr;
  if (uint32_t error = tree.OpenKey(keyPath, &key)) return {error, REGISTRY_AT_KEY};
  HiveEntry* last = nullptr;
  Hive* holder = nullptr;
  Hive* victim = FindKey(key, subKey, &last, &holder);
  // An empty name would stand for the opened key itself.
  if (last == nullptr && victim != nullptr) return {ERROR_BAD_ARGUMENT, REGISTRY_AT_ENTRY};
  if (victim == nullptr) return {ERROR_NO_FILE, REGISTRY_AT_ENTRY};
  if (HasSubKeys(victim)) return {ERROR_DENIED, REGISTRY_AT_ENTRY};
  HiveDeleteByName(tree.root(), holder, "%s", HiveEntryName(last));
  return {tree.Save(), REGISTRY_AT_ENTRY};
}

}  // namespace os
