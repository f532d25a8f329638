// The local-machine registry through advapi32.
#include "platform/registry.h"

#include <string>
#include <vector>

#include "base/registry_content.h"
#include "platform/win32/windows_gate.h"

namespace os {
namespace {

// The longest names the registry holds, with their terminating NUL.
constexpr DWORD kValueNameSize = 16384;
constexpr DWORD kKeyNameSize = 256;

// Owns one open registry key.
class RegistryKey {
 public:
  // Open or Create may be called once per object: each overwrites key_, and the destructor closes
  // only the handle held last.
  LONG Open(const char* keyPath, REGSAM access, HKEY parent = HKEY_LOCAL_MACHINE) {
    return RegOpenKeyExA(parent, keyPath, 0, access, &key_);
  }
  // Opens the key if it exists and makes it, with any missing parents, if not; the caller isn't
  // told which. Non-volatile keys outlast a restart.
  LONG Create(const char* keyPath, HKEY parent = HKEY_LOCAL_MACHINE) {
    return RegCreateKeyExA(parent, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           REGISTRY_KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  }
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A name made of separators alone counts as empty too: "" and "\\" give true, "\\a" gives false.
bool IsEmptyKeyName(const char* name) {
  for (; *name != '\0'; ++name)
    if (*name != '\\' && *name != '/') return false;
  return true;
}

// Reads the whole value and its type: its size first, then the bytes;
// retried when the value grew in between.
LONG QueryWhole(HKEY key, const char* valueName, DWORD* type, std::string* value) {
  for (;;) {
    DWORD size = 0;
    LONG status = RegQueryValueExA(key, valueName, nullptr, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    // One byte more than needed, so that a value without data still has a buffer to point to.
    std::vector<BYTE> bytes(size + 1);
    // Goes in as the room available and comes back as the bytes stored, which may be fewer than
    // size if the value shrank since the first call.
    DWORD got = size;
    status = RegQueryValueExA(key, valueName, nullptr, type, bytes.data(), &got);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return status;
    value->assign(reinterpret_cast<const char*>(bytes.data()), got);
    return ERROR_SUCCESS;
  }
}

// Appends every value of key, in the order the registry lists them.
LONG ReadValues(HKEY key, std::vector<RegistryValue>* values) {
  std::vector<char> name(kValueNameSize);
  for (DWORD index = 0;; ++index) {
    // The call replaces length with the name's length without its NUL, so the full size has to be
    // set again for each value.
    DWORD length = kValueNameSize;
    LONG status =
        RegEnumValueA(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    RegistryValue value{std::string(name.data(), length), 0, {}};
    DWORD type = 0;
    // The data is read by name and not by the enumeration, which leaves the sizing and retrying to
    // QueryWhole.
    status = QueryWhole(key, value.name.c_str(), &type, &value.data);
    if (status != ERROR_SUCCESS) return status;
    value.type = type;
    values->push_back(std::move(value));
  }
}

// Reads the values of key, then each sub-key with everything below it.
LONG ReadContent(HKEY key, RegistryKeyContent* content) {
  // A failure at any depth ends the whole read, and what was gathered up to then stays in content.
  if (LONG status = ReadValues(key, &content->values)) return status;
  char name[kKeyNameSize];
  for (DWORD index = 0;; ++index) {
    DWORD length = kKeyNameSize;
    LONG status = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    // Closed at the end of each turn, so the handles open at once grow with the depth of the tree
    // and not with its number of keys.
    RegistryKey subKey;
    if ((status = subKey.Open(name, REGISTRY_KEY_READ, key)) != ERROR_SUCCESS) return status;
    // The entry is appended first and then filled in place. The recursion appends only to the new
    // entry's own lists, so the reference to it stays valid.
    content->subKeys.emplace_back(std::string(name, length), RegistryKeyContent());
    if ((status = ReadContent(subKey.get(), &content->subKeys.back().second)) != ERROR_SUCCESS)
      return status;
  }
}

// Sets every value of content in key and writes each sub-key below it.
LONG WriteContent(HKEY key, const RegistryKeyContent& content) {
  // Writing merges: a value of the same name is replaced, while values and sub-keys that content
  // doesn't mention stay. The first failure stops the work without undoing what was already
  // written.
  for (const RegistryValue& value : content.values) {
    // The registry takes the size as a DWORD; 4294967296 bytes would become 0 in the cast below.
    if (value.data.size() > MAXDWORD) return ERROR_INVALID_PARAMETER;
    LONG status = RegSetValueExA(key, value.name.c_str(), 0, value.type,
                                 reinterpret_cast<const BYTE*>(value.data.data()),
                                 static_cast<DWORD>(value.data.size()));
    if (status != ERROR_SUCCESS) return status;
  }
  for (const auto& [name, subContent] : content.subKeys) {
    RegistryKey subKey;
    LONG status = subKey.Create(name.c_str(), key);
    if (status == ERROR_SUCCESS) status = WriteContent(subKey.get(), subContent);
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

// keyPath\subKey, or keyPath alone for an empty subKey.
std::string KeyPath(const char* keyPath, const char* subKey) {
  // "SOFTWARE\App" and "Run" give "SOFTWARE\App\Run"; leaving out the separator for an empty
  // subKey avoids a trailing one.
  std::string path = keyPath;
  if (*subKey != '\0') path += std::string("\\") + subKey;
  return path;
}

}  // namespace

namespace system {

// The second half of the result tells where the status arose: REGISTRY_AT_KEY when the key
// couldn't be opened, REGISTRY_AT_ENTRY for anything after that, success included.
RegistryResult RegistryReadValue(const char* keyPath, const char* valueName, std::string* value) {
  RegistryKey key;
  LONG status = key.Open(keyPath, REGISTRY_KEY_READ);
  if (status != ERROR_SUCCESS) return {static_cast<uint32_t>(status), REGISTRY_AT_KEY};
  DWORD type = 0;
  // String data usually carries its terminating NUL, which QueryWhole keeps; the loop below strips
  // it, so the 4 bytes "abc\0" come back as "abc".
  status = QueryWhole(key.get(), valueName, &type, value);
  while (!value->empty() && value->back() == '\0') value->pop_back();
  return {static_cast<uint32_t>(status), REGISTRY_AT_ENTRY};
}

RegistryResult RegistryDeleteKey(const char* keyPath, const char* subKey) {
  RegistryKey key;
  LONG status = key.Open(keyPath, REGISTRY_KEY_ALL_ACCESS);
  if (status != ERROR_SUCCESS) return {static_cast<uint32_t>(status), REGISTRY_AT_KEY};
  // An empty name would make the delete take the opened key itself.
  if (IsEmptyKeyName(subKey)) return {ERROR_INVALID_PARAMETER, REGISTRY_AT_ENTRY};
  // RegDeleteKeyA refuses a key that still has sub-keys, so a tree has to be deleted from its
  // leaves upwards.
  status = RegDeleteKeyA(key.get(), subKey);
  return {static_cast<uint32_t>(status), REGISTRY_AT_ENTRY};
}

// content is reset only once the key is open: a failed open leaves it as it was, while a later
// failure leaves the part read so far.
RegistryResult RegistryReadKey(const char* keyPath, const char* subKey,
                               RegistryKeyContent* content) {
  RegistryKey key;
  LONG status = key.Open(KeyPath(keyPath, subKey).c_str(), REGISTRY_KEY_READ);
  if (status != ERROR_SUCCESS) return {static_cast<uint32_t>(status), REGISTRY_AT_KEY};
  *content = RegistryKeyContent();
  status = ReadContent(key.get(), content);
  return {static_cast<uint32_t>(status), REGISTRY_AT_ENTRY};
}

RegistryResult RegistryWriteKey(const char* keyPath, const char* subKey,
                                const RegistryKeyContent& content) {
  // Checked over the content before Create, so refused names leave no new key behind.
  if (!RegistryNamesWritable(content)) return {ERROR_INVALID_PARAMETER, REGISTRY_AT_ENTRY};
  RegistryKey key;
  LONG status = key.Create(KeyPath(keyPath, subKey).c_str());
  if (status != ERROR_SUCCESS) return {static_cast<uint32_t>(status), REGISTRY_AT_KEY};
  status = WriteContent(key.get(), content);
  return {static_cast<uint32_t>(status), REGISTRY_AT_ENTRY};
}

}  // namespace system

}  // namespace os
