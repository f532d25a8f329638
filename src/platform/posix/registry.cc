// The registry on Linux: the hive file "registry.hive" in the system
// directory, its top-level section HKEY_LOCAL_MACHINE holding one nested
// section per key segment. Names are compared without regard to case, as the
// Windows registry compares them, and in their registry form (names and
// values the hive text cannot hold are encoded, posix/registry_hive_form.h).
#include "platform/registry.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "base/registry_content.h"
#include "hive/hive.h"
#include "hive/hive_text.h"
#include "platform/durable.h"
#include "platform/files.h"
#include "platform/posix/registry_hive_form.h"

namespace os {
namespace {

constexpr uint32_t ERROR_OUT_OF_MEMORY = 14;  // ERROR_OUTOFMEMORY
constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_BADDB = 1009;  // the registry file is damaged

std::string RegistryFile() { return SystemDirectory() + "/registry.hive"; }

bool SameName(const std::string& registryName, const char* b) {
  const char* a = registryName.c_str();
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
    if (entry->kind == kind && SameName(RegistryNameOf(HiveEntryName(entry)), name.c_str())) {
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
    if (result == 0) return 0;
    if (result != -1) return ERROR_BADDB;
    // Only a registry file that is not there holds no key; one that can't be
    // looked at or opened must not pass for an empty registry.
    FileStatus status;
    uint32_t error = GetFileStatus(RegistryFile().c_str(), &status);
    if (error == ERROR_NO_FILE || error == ERROR_NO_PATH) return ERROR_NO_FILE;
    return error != 0 ? error : ERROR_BADDB;
  }

  // Load for a change: a registry file that does not exist yet is an empty
  // registry, but one that is there and cannot be read is never replaced.
  uint32_t LoadForChange() {
    FileStatus status;
    uint32_t error = GetFileStatus(RegistryFile().c_str(), &status);
    if (error == ERROR_NO_FILE || error == ERROR_NO_PATH) return 0;
    if (error != 0) return error;
    error = Load();
    return error == ERROR_NO_FILE ? ERROR_BADDB : error;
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

  // Writes the tree to a file beside the registry file and puts it in its
  // place in one step, so that a failed write or a crash leaves the old
  // registry whole.
  uint32_t Save() {
    std::string target = RegistryFile();
    std::string temp = target + "." + std::to_string(getpid()) + ".tmp";
    uint32_t error = HiveWrite(&root_, temp.c_str()) == 0 ? 0 : ERROR_WRITE_FAULT;
    if (error == 0) error = ReplaceFileDurably(temp.c_str(), target.c_str());
    if (error != 0) RemoveFile(temp.c_str());
    return error;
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

// Reads the values, then the sub-keys, of key into content.
void ReadContent(Hive* key, RegistryKeyContent* content) {
  std::vector<std::pair<std::string, Hive*>> subKeys;
  TableIter iter;
  HiveIterBegin(&iter, key);
  while (HiveEntry* entry = HiveIterNext(&iter)) {
    std::string name = RegistryNameOf(HiveEntryName(entry));
    if (entry->kind == HIVE_SECTION) {
      subKeys.emplace_back(name, &entry->section);
      continue;
    }
    RegistryValue value{name, 0, {}};
    RegistryValueOf(HiveEntryValue(entry), &value.type, &value.data);
    content->values.push_back(std::move(value));
  }
  HiveIterEnd(&iter);
  for (const auto& [name, section] : subKeys) {
    content->subKeys.emplace_back(name, RegistryKeyContent());
    ReadContent(section, &content->subKeys.back().second);
  }
}

// Whether section has an entry of exactly this hive name and kind.
bool HasHiveEntry(Hive* section, const std::string& hiveName, int kind) {
  TableIter iter;
  HiveIterBegin(&iter, section);
  bool found = false;
  while (HiveEntry* entry = HiveIterNext(&iter))
    found = found || (entry->kind == kind && hiveName == HiveEntryName(entry));
  HiveIterEnd(&iter);
  return found;
}

// The sub-key name of section, made if missing; null when out of memory. A
// value that holds the new key's hive name moves to its encoded name first.
Hive* AddKey(Hive* root, Hive* section, const std::string& name) {
  if (HiveEntry* entry = FindEntry(section, name, HIVE_SECTION)) return &entry->section;
  std::string hiveName = HiveKeyName(name);
  if (const char* text = HiveGetStringByName(root, section, "%s", hiveName.c_str())) {
    std::string kept = text;
    HiveDeleteByName(root, section, "%s", hiveName.c_str());
    HiveSetString(root, section, kept.c_str(),
                  HiveValueName(RegistryNameOf(hiveName), true).c_str());
  }
  return HiveAddSection(root, section, hiveName.c_str());
}

// Walks keyPath down from section, making each missing key; null when out of
// memory.
Hive* AddKeyPath(Hive* root, Hive* section, const char* keyPath) {
  std::string path(keyPath);
  size_t start = 0;
  while (section != nullptr && start < path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    if (end > start) section = AddKey(root, section, path.substr(start, end - start));
    start = end + 1;
  }
  return section;
}

// Sets value in key, replacing a value of the same name whatever its case.
void SetValue(Hive* root, Hive* key, const RegistryValue& value) {
  if (HiveEntry* old = FindEntry(key, value.name, HIVE_VALUE)) {
    std::string oldName = HiveEntryName(old);
    HiveDeleteByName(root, key, "%s", oldName.c_str());
  }
  bool clashes = HasHiveEntry(key, HiveValueName(value.name, false), HIVE_SECTION);
  std::string hiveName = HiveValueName(value.name, clashes);
  HiveSetString(root, key, HiveValueText(value.type, value.data).c_str(), hiveName.c_str());
}

// Sets every value and makes every sub-key of content in key; 0, or
// ERROR_OUTOFMEMORY.
uint32_t WriteContent(Hive* root, Hive* key, const RegistryKeyContent& content) {
  for (const RegistryValue& value : content.values) SetValue(root, key, value);
  for (const auto& [name, subKey] : content.subKeys) {
    Hive* section = AddKey(root, key, name);
    if (section == nullptr) return ERROR_OUT_OF_MEMORY;
    if (uint32_t error = WriteContent(root, section, subKey)) return error;
  }
  return 0;
}

}  // namespace

namespace system {

RegistryResult RegistryReadValue(const char* keyPath, const char* valueName, std::string* value) {
  RegistryTree tree;
  Hive* key = nullptr;
  if (uint32_t error = tree.OpenKey(keyPath, &key)) return {error, REGISTRY_AT_KEY};
  HiveEntry* entry = FindEntry(key, valueName != nullptr ? valueName : "", HIVE_VALUE);
  if (entry == nullptr) return {ERROR_NO_FILE, REGISTRY_AT_ENTRY};
  // Like RegQueryValueExA's bytes, whatever the type, without trailing NULs.
  uint32_t type = 0;
  RegistryValueOf(HiveEntryValue(entry), &type, value);
  while (!value->empty() && value->back() == '\0') value->pop_back();
  return {0, REGISTRY_AT_ENTRY};
}

RegistryResult RegistryDeleteKey(const char* keyPath, const char* subKey) {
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

RegistryResult RegistryReadKey(const char* keyPath, const char* subKey,
                               RegistryKeyContent* content) {
  RegistryTree tree;
  Hive* parent = nullptr;
  if (uint32_t error = tree.OpenKey(keyPath, &parent)) return {error, REGISTRY_AT_KEY};
  HiveEntry* last = nullptr;
  Hive* holder = nullptr;
  Hive* key = FindKey(parent, subKey, &last, &holder);
  if (key == nullptr) return {ERROR_NO_FILE, REGISTRY_AT_KEY};
  *content = RegistryKeyContent();
  ReadContent(key, content);
  return {0, REGISTRY_AT_ENTRY};
}

RegistryResult RegistryWriteKey(const char* keyPath, const char* subKey,
                                const RegistryKeyContent& content) {
  if (!RegistryNamesWritable(content)) return {ERROR_BAD_ARGUMENT, REGISTRY_AT_ENTRY};
  RegistryTree tree;
  if (uint32_t error = tree.LoadForChange()) return {error, REGISTRY_AT_KEY};
  Hive* key = AddKeyPath(tree.root(), tree.root(), "HKEY_LOCAL_MACHINE");
  key = key == nullptr ? nullptr : AddKeyPath(tree.root(), key, keyPath);
  key = key == nullptr ? nullptr : AddKeyPath(tree.root(), key, subKey);
  if (key == nullptr) return {ERROR_OUT_OF_MEMORY, REGISTRY_AT_KEY};
  if (uint32_t error = WriteContent(tree.root(), key, content)) return {error, REGISTRY_AT_ENTRY};
  return {tree.Save(), REGISTRY_AT_ENTRY};
}

}  // namespace system

}  // namespace os
